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

}  // namespace

Result<LockdownValues> ReadLockdownValues(const Entry& entry, const std::vector<std::string>& keys) {
  Device device = TRY(OpenDevice(entry));
  Lockdown lockdown = TRY(OpenSession(device.get()));
  LockdownValues values;
  for (const std::string& key : keys) values[key] = TRY(ReadTextValue(lockdown.get(), key));
  return values;
}

Result<std::unique_ptr<Channel>> StartService(const Entry& entry, std::string_view service) {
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

}  // namespace corvane::device
