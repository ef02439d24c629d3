#include "device/lockdown.h"

#include <libimobiledevice/libimobiledevice.h>
#include <libimobiledevice/lockdown.h>
#include <libimobiledevice/service.h>
#include <plist/plist.h>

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

// The library's service connection, with the device handle it was opened
// on (the connection refers to it).
class ServiceChannel final : public Channel {
 public:
  ServiceChannel(Device device, service_client_t client)
      : device_(std::move(device)), client_(client) {}
  ~ServiceChannel() override { service_client_free(client_); }
  ServiceChannel(const ServiceChannel&) = delete;
  ServiceChannel& operator=(const ServiceChannel&) = delete;

  Result<void> Send(std::string_view bytes) override {
    while (!bytes.empty()) {
      uint32_t sent = 0;
      service_error_t err =
          service_send(client_, bytes.data(), static_cast<uint32_t>(bytes.size()), &sent);
      if (err != SERVICE_E_SUCCESS) return ServiceError(err, "send to the iPhone");
      if (sent == 0) return ServiceError(SERVICE_E_UNKNOWN_ERROR, "send to the iPhone");
      bytes.remove_prefix(sent);
    }
    return {};
  }

  Result<size_t> Receive(char* buffer, size_t size, std::chrono::milliseconds wait) override {
    // The library waits for ever on a zero timeout.
    unsigned int ms = static_cast<unsigned int>(std::max<int64_t>(wait.count(), 1));
    uint32_t received = 0;
    service_error_t err = service_receive_with_timeout(
        client_, buffer, static_cast<uint32_t>(size), &received, ms);
    if (err == SERVICE_E_TIMEOUT) return size_t{0};
    if (err != SERVICE_E_SUCCESS) return ServiceError(err, "receive from the iPhone");
    // A wake-up without data means the other side has gone.
    if (received == 0) return ServiceError(SERVICE_E_NOT_ENOUGH_DATA, "receive from the iPhone");
    return size_t{received};
  }

 private:
  Device device_;
  service_client_t client_;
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
  // TLS is switched on here rather than inside the connect, so its failure
  // is reported instead of passing silently.
  lockdownd_service_descriptor plain = *descriptor;
  plain.ssl_enabled = 0;
  service_client_t client = nullptr;
  service_error_t err = service_client_new(device.get(), &plain, &client);
  if (err != SERVICE_E_SUCCESS) return ServiceError(err, std::string("connect to ").append(service));
  auto channel = std::make_unique<ServiceChannel>(std::move(device), client);
  if (descriptor->ssl_enabled) {
    err = service_enable_ssl(client);
    if (err != SERVICE_E_SUCCESS) return ServiceError(err, std::string("start TLS with ").append(service));
  }
  return std::unique_ptr<Channel>(std::move(channel));
}

}  // namespace corvane::device
