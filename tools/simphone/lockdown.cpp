#include "simphone/lockdown.h"

#include "simphone/ports.h"
#include "simphone/wire.h"

namespace corvane::simphone {

namespace {

// The phone's public key, which a client without a pair record asks for
// before it sends Pair; a client that cannot read it reports a missing value
// instead of the pairing refusal a phone gives.
constexpr std::string_view kDevicePublicKey =
    "-----BEGIN RSA PUBLIC KEY-----\n"
    "MIIBCgKCAQEAkXp/FeXGZYUqgJwpRzs6vbU5HWqvuS+xDM7BicvhQk+vPTkzyxgW\n"
    "VuCbbcZamaKxLUoF65Wu9iIsA47vxeQ6Mq4olQDToVvbiKNlKWl7l0jJtMzk6Api\n"
    "g3OVo9TXzHXV0NtRBbgBPun2LyvtjAI0RO4HT3045z5EOdUPbEjGrKiWuia+QE7A\n"
    "pVFRzPv08TYj+fhmWmBT6psD4Duk/WRciHLgiyLm1DetqZwQViJxfJUO8gtWNCmU\n"
    "2KSmSIRyZUYs24ADpN3SljxAnkpZ/xR3+tTuBGGcYKDd5oHNDGvZZq4ydvgd9UNF\n"
    "S+yTINFJ8y7m2OEhj5qXsXsAda99QYdRowIDAQAB\n"
    "-----END RSA PUBLIC KEY-----\n";

struct Session {
  bool open = false;
  int count = 0;
};

Plist Reply(const std::string& request) { return Dict("Request", Str(request)); }

Plist Failure(const std::string& request, const char* error) { return Dict("Request", Str(request), "Error", Str(error)); }

// The values GetValue knows; anything else is MissingValue.
Plist IdentityValues(const PhoneState& state, const DeviceEntry& device) {
  const Phone& phone = state.phone();
  return Dict("DeviceName", Str(phone.name), "ProductVersion", Str(phone.ios), "ProductType", Str(phone.model),
              "UniqueDeviceID", Str(device.udid), "DevicePublicKey", Data(kDevicePublicKey));
}

Plist GetValue(plist_t request, const PhoneState& state, const DeviceEntry& device) {
  Plist values = IdentityValues(state, device);
  plist_t key = Get(request, "Key");
  plist_t domain = Get(request, "Domain");
  Plist reply = Reply("GetValue");
  if (domain != nullptr) Set(reply.get(), "Domain", Copy(domain));
  if (key == nullptr) {
    if (domain != nullptr) return Failure("GetValue", "MissingValue");
    Set(reply.get(), "Value", std::move(values));
    return reply;
  }
  Set(reply.get(), "Key", Copy(key));
  plist_t value = IsString(key) && domain == nullptr ? Get(values.get(), Text(key)) : nullptr;
  if (value == nullptr) {
    Set(reply.get(), "Error", Str("MissingValue"));
    return reply;
  }
  Set(reply.get(), "Value", Copy(value));
  return reply;
}

Plist StartSession(plist_t request, const PhoneState& state, const DeviceEntry& device, Session* session) {
  if (device.locked) return Failure("StartSession", "PasswordProtected");
  plist_t host = Get(request, "HostID");
  if (state.options().not_paired || !IsString(host) || Text(host) != kHostID)
    return Failure("StartSession", "InvalidHostID");
  session->open = true;
  ++session->count;
  std::string id = "5E55104D-0000-4000-8000-00000000000";
  id.append(std::to_string(session->count % 10));
  return Dict("Request", Str("StartSession"), "SessionID", Str(id), "EnableSessionSSL", Bool(false));
}

Plist StartService(plist_t request, const Session& session) {
  if (!session.open) return Failure("StartService", "NoRunningSession");
  std::string service = TextAt(request, "Service");
  int port = 0;
  if (service == kSpringBoardService) port = kSpringBoardPort;
  if (service == kInstallationProxyService) port = kInstallationProxyPort;
  if (port == 0) return Failure("StartService", "InvalidService");
  return Dict("Request", Str("StartService"), "Service", Str(service), "Port", Int(port), "EnableServiceSSL",
              Bool(false));
}

// The reply to one request.
Plist Answer(plist_t request, const std::string& name, PhoneState& state, const DeviceEntry& device,
             Session* session) {
  if (name == "QueryType") return Dict("Request", Str(name), "Type", Str("com.apple.mobile.lockdown"));
  if (name == "GetValue") return GetValue(request, state, device);
  if (name == "StartSession") return StartSession(request, state, device, session);
  if (name == "StopSession") {
    session->open = false;
    return Reply(name);
  }
  if (name == "StartService") return StartService(request, *session);
  if (name == "ValidatePair") {
    return state.options().not_paired ? Failure(name, "InvalidHostID") : Reply(name);
  }
  // This phone pairs with one host only, through its pair record; a client
  // without one is refused as a phone whose owner did not tap Trust.
  if (name == "Pair") return Failure(name, "PairingDialogResponsePending");
  if (name == "Goodbye") return Reply(name);
  return Failure(name, "InvalidRequest");
}

}  // namespace

void ServeLockdown(int fd, PhoneState& state, const DeviceEntry& device) {
  Session session;
  while (true) {
    auto request = ReadFrame(fd);
    if (!request || !IsDict(request->get())) return;
    std::string name = TextAt(request->get(), "Request");
    if (name == state.options().stall_lockdown) {
      // Silent until the client hangs up.
      while (ReadFrame(fd)) {
      }
      return;
    }
    Plist reply = Answer(request->get(), name, state, device, &session);
    if (!WriteFrame(fd, reply.get(), Form::kXML)) return;
    if (name == "Goodbye") return;
  }
}

}  // namespace corvane::simphone
