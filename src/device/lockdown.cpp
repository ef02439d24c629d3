#include "device/lockdown.h"

#include <libimobiledevice/libimobiledevice.h>
#include <libimobiledevice/lockdown.h>
#include <libimobiledevice/service.h>
#include <plist/plist.h>

#include <sys/socket.h>
#include <sys/time.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <future>
#include <mutex>
#include <map>
#include <thread>

#include "device/lib_errors.h"

namespace corvane::device {

namespace {

constexpr const char* kLabel = "corvane";

struct DeviceFree {
  void operator()(idevice_t d) const { idevice_free(d); }
};
struct LockdownFree {
  void operator()(lockdownd_client_t c) const { lockdownd_client_free(c); }
};
struct DescriptorFree {
  void operator()(lockdownd_service_descriptor_t d) const { lockdownd_service_descriptor_free(d); }
};
struct PlistFree {
  void operator()(plist_t p) const { plist_free(p); }
};
using Device = std::unique_ptr<std::remove_pointer_t<idevice_t>, DeviceFree>;
using Lockdown = std::unique_ptr<std::remove_pointer_t<lockdownd_client_t>, LockdownFree>;
using Descriptor = std::unique_ptr<lockdownd_service_descriptor, DescriptorFree>;
using Plist = std::unique_ptr<void, PlistFree>;

// A network entry is reached over the network and every other entry through
// the daemon; the lookup names the kind so a phone listed both ways is
// opened the way the entry says.
Result<Device> OpenDevice(const Entry& entry) {
  auto lookup = entry.connection == "Network" ? IDEVICE_LOOKUP_NETWORK : IDEVICE_LOOKUP_USBMUX;
  idevice_t device = nullptr;
  idevice_error_t err = idevice_new_with_options(&device, entry.udid.c_str(), lookup);
  if (err != IDEVICE_E_SUCCESS) return DeviceOpenError(err, entry.udid);
  return Device(device);
}

Result<Lockdown> OpenSession(idevice_t device) {
  lockdownd_client_t client = nullptr;
  lockdownd_error_t err = lockdownd_client_new_with_handshake(device, &client, kLabel);
  if (err != LOCKDOWN_E_SUCCESS) return LockdownError(err, "start a session");
  return Lockdown(client);
}

Result<std::string> ReadTextValue(lockdownd_client_t client, const std::string& key) {
  plist_t node = nullptr;
  lockdownd_error_t err = lockdownd_get_value(client, nullptr, key.c_str(), &node);
  Plist owned(node);
  std::string doing = "read ";
  doing.append(key);
  if (err != LOCKDOWN_E_SUCCESS) return LockdownError(err, doing);
  if (node == nullptr || plist_get_node_type(node) != PLIST_STRING) {
    std::string text = "lockdown: the value ";
    text.append(key).append(" is not text");
    return Error(std::move(text));
  }
  char* text = nullptr;
  plist_get_string_val(node, &text);
  std::string value = text != nullptr ? text : "";
  std::free(text);
  return value;
}

// A connection to a service port, with the device handle it was opened on
// (the connection refers to it). Sends are bounded like reads: the socket
// gets a send time-out, so a phone that stops reading fails the send
// instead of holding the caller for ever.
class ServiceChannel final : public Channel {
 public:
  ServiceChannel(Device device, idevice_connection_t connection)
      : device_(std::move(device)), connection_(connection) {}
  ~ServiceChannel() override { idevice_disconnect(connection_); }
  ServiceChannel(const ServiceChannel&) = delete;
  ServiceChannel& operator=(const ServiceChannel&) = delete;

  void BoundSends(std::chrono::milliseconds limit) {
    int fd = -1;
    if (idevice_connection_get_fd(connection_, &fd) != IDEVICE_E_SUCCESS || fd < 0) return;
    timeval tv{};
    tv.tv_sec = static_cast<time_t>(limit.count() / 1000);
    tv.tv_usec = static_cast<suseconds_t>((limit.count() % 1000) * 1000);
    (void)setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
  }

  Result<void> Send(std::string_view bytes) override {
    while (!bytes.empty()) {
      uint32_t sent = 0;
      idevice_error_t err =
          idevice_connection_send(connection_, bytes.data(), static_cast<uint32_t>(bytes.size()), &sent);
      if (err != IDEVICE_E_SUCCESS) return ConnectionError(err, "send to the iPhone");
      if (sent == 0) return ConnectionError(IDEVICE_E_UNKNOWN_ERROR, "send to the iPhone");
      bytes.remove_prefix(sent);
    }
    return {};
  }

  Result<size_t> Receive(char* buffer, size_t size, std::chrono::milliseconds wait) override {
    // The library waits for ever on a zero timeout.
    unsigned int ms = static_cast<unsigned int>(std::max<int64_t>(wait.count(), 1));
    uint32_t received = 0;
    idevice_error_t err = idevice_connection_receive_timeout(connection_, buffer, static_cast<uint32_t>(size),
                                                             &received, ms);
    if (err == IDEVICE_E_TIMEOUT) return size_t{0};
    if (err != IDEVICE_E_SUCCESS) return ConnectionError(err, "receive from the iPhone");
    // A wake-up without data means the other side has gone.
    if (received == 0) return ConnectionError(IDEVICE_E_NOT_ENOUGH_DATA, "receive from the iPhone");
    return size_t{received};
  }

 private:
  Device device_;
  idevice_connection_t connection_;
};

Result<Descriptor> StartOnLockdown(idevice_t device, std::string_view service) {
  Lockdown lockdown = TRY(OpenSession(device));
  lockdownd_service_descriptor_t descriptor = nullptr;
  std::string name(service);
  lockdownd_error_t err = lockdownd_start_service(lockdown.get(), name.c_str(), &descriptor);
  if (err != LOCKDOWN_E_SUCCESS) return LockdownError(err, std::string("start ").append(name));
  return Descriptor(descriptor);
}

// The phones with a lockdown call that outlived its wait and still runs.
// One call's state: `finished` and `late` are guarded by the registry's
// mutex, so a call that ends as its waiter gives up is either taken or
// counted late, never both or neither.
struct LockdownCall {
  bool finished = false;
  bool late = false;
};

class LateLockdowns {
 public:
  bool Has(const std::string& udid) {
    std::lock_guard lock(mu_);
    return udids_.contains(udid);
  }
  // The waiter gave up: false when the call finished meanwhile.
  bool GiveUp(LockdownCall& call, const std::string& udid) {
    std::lock_guard lock(mu_);
    if (call.finished) return false;
    call.late = true;
    ++udids_[udid];
    return true;
  }
  void Finish(LockdownCall& call, const std::string& udid) {
    std::lock_guard lock(mu_);
    call.finished = true;
    if (call.late && --udids_[udid] == 0) udids_.erase(udid);
  }

 private:
  std::mutex mu_;
  std::map<std::string, int> udids_;
};

LateLockdowns& Late() {
  static LateLockdowns late;
  return late;
}

// The device library's lockdown handshake and StartService wait with fixed
// time-outs of their own (30 s each, and 30 s more for the StopSession
// that freeing a client sends) and offer no way to shorten them. So `work`
// runs on a thread of its own and the caller waits no longer than the
// reply time-out. A late call finishes in the background and its result is
// dropped; until it has, no other lockdown to that phone starts, so a
// stalled phone does not collect sessions.
template <class T>
Result<T> WithinReplyTime(const std::string& udid, std::function<Result<T>()> work) {
  if (Late().Has(udid)) {
    return LockdownError(LOCKDOWN_E_RECEIVE_TIMEOUT, "start a session while an earlier one still waits");
  }
  auto call = std::make_shared<LockdownCall>();
  auto promise = std::make_shared<std::promise<Result<T>>>();
  std::future<Result<T>> future = promise->get_future();
  std::thread([call, promise, udid, work = std::move(work)] {
    Result<T> result = work();
    // Finished first, so a waiter holding the answer may start again.
    Late().Finish(*call, udid);
    promise->set_value(std::move(result));
  }).detach();
  if (future.wait_for(ReplyTimeout()) != std::future_status::ready && Late().GiveUp(*call, udid)) {
    return LockdownError(LOCKDOWN_E_RECEIVE_TIMEOUT, "get an answer from lockdown in time");
  }
  return future.get();
}

Result<LockdownValues> ReadValues(const Entry& entry, const std::vector<std::string>& keys) {
  Device device = TRY(OpenDevice(entry));
  Lockdown lockdown = TRY(OpenSession(device.get()));
  LockdownValues values;
  for (const std::string& key : keys) values[key] = TRY(ReadTextValue(lockdown.get(), key));
  return values;
}

Result<std::unique_ptr<Channel>> ConnectService(const Entry& entry, const std::string& service) {
  Device device = TRY(OpenDevice(entry));
  Descriptor descriptor = TRY(StartOnLockdown(device.get(), service));
  idevice_connection_t connection = nullptr;
  idevice_error_t err = idevice_connect(device.get(), descriptor->port, &connection);
  if (err != IDEVICE_E_SUCCESS) return ServiceError(SERVICE_E_MUX_ERROR, std::string("connect to ").append(service));
  auto channel = std::make_unique<ServiceChannel>(std::move(device), connection);
  channel->BoundSends(ReplyTimeout());
  // TLS is switched on here rather than inside the connect, so its failure
  // is reported instead of passing silently.
  if (descriptor->ssl_enabled) {
    err = idevice_connection_enable_ssl(connection);
    if (err != IDEVICE_E_SUCCESS) return ConnectionError(err, std::string("start TLS with ").append(service));
  }
  return std::unique_ptr<Channel>(std::move(channel));
}

}  // namespace

Result<LockdownValues> ReadLockdownValues(const Entry& entry, const std::vector<std::string>& keys) {
  return WithinReplyTime<LockdownValues>(entry.udid, [entry, keys] { return ReadValues(entry, keys); });
}

Result<std::unique_ptr<Channel>> StartService(const Entry& entry, std::string_view service) {
  return WithinReplyTime<std::unique_ptr<Channel>>(
      entry.udid, [entry, name = std::string(service)] { return ConnectService(entry, name); });
}

}  // namespace corvane::device
