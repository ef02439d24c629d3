#include "simphone/lockdown.h"

#include "simphone/ports.h"
#include "simphone/wire.h"

namespace corvane::simphone {

namespace {

using plist::Dict;
using plist::Value;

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

Value Reply(const std::string& request) { return Value(Dict{{"Request", Value(request)}}); }

Value Failure(const std::string& request, const char* error) {
  Value reply = Reply(request);
  reply.Set("Error", Value(error));
  return reply;
}

// The values GetValue knows; anything else is MissingValue.
Dict IdentityValues(const PhoneState& state, const DeviceEntry& device) {
  const Phone& phone = state.phone();
  return {
      {"DeviceName", Value(phone.name)},
      {"ProductVersion", Value(phone.ios)},
      {"ProductType", Value(phone.model)},
      {"UniqueDeviceID", Value(device.udid)},
      {"DevicePublicKey", Value(plist::Data{std::string(kDevicePublicKey)})},
  };
}

Value GetValue(const Value& request, const PhoneState& state, const DeviceEntry& device) {
  Dict values = IdentityValues(state, device);
  const Value* key = request.Find("Key");
  const Value* domain = request.Find("Domain");
  Value reply = Reply("GetValue");
  if (domain != nullptr) reply.Set("Domain", *domain);
  if (key == nullptr) {
    if (domain != nullptr) return Failure("GetValue", "MissingValue");
    reply.Set("Value", Value(std::move(values)));
    return reply;
  }
  reply.Set("Key", *key);
  auto it = key->string() != nullptr && domain == nullptr ? values.find(*key->string()) : values.end();
  if (it == values.end()) {
    reply.Set("Error", Value("MissingValue"));
    return reply;
  }
  reply.Set("Value", it->second);
  return reply;
}

Value StartSession(const Value& request, const PhoneState& state, const DeviceEntry& device,
                   Session* session) {
  if (device.locked) return Failure("StartSession", "PasswordProtected");
  const Value* host = request.Find("HostID");
  if (state.options().not_paired || host == nullptr || host->string() == nullptr ||
      *host->string() != kHostID)
    return Failure("StartSession", "InvalidHostID");
  session->open = true;
  ++session->count;
  Value reply = Reply("StartSession");
  std::string id = "5E55104D-0000-4000-8000-00000000000";
  id.append(std::to_string(session->count % 10));
  reply.Set("SessionID", Value(id));
  reply.Set("EnableSessionSSL", Value(false));
  return reply;
}

Value StartService(const Value& request, const Session& session) {
  if (!session.open) return Failure("StartService", "NoRunningSession");
  const Value* name = request.Find("Service");
  std::string service = name != nullptr && name->string() != nullptr ? *name->string() : "";
  int port = 0;
  if (service == kSpringBoardService) port = kSpringBoardPort;
  if (service == kInstallationProxyService) port = kInstallationProxyPort;
  if (port == 0) return Failure("StartService", "InvalidService");
  Value reply = Reply("StartService");
  reply.Set("Service", Value(service));
  reply.Set("Port", Value(port));
  reply.Set("EnableServiceSSL", Value(false));
  return reply;
}

// The reply to one request.
Value Answer(const Value& request, const std::string& name, PhoneState& state,
             const DeviceEntry& device, Session* session) {
  if (name == "QueryType") {
    Value reply = Reply(name);
    reply.Set("Type", Value("com.apple.mobile.lockdown"));
    return reply;
  }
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
    if (!request || !request->is_dict()) return;
    const Value* name_value = request->Find("Request");
    std::string name = name_value != nullptr && name_value->string() != nullptr ? *name_value->string() : "";
    Value reply = Answer(*request, name, state, device, &session);
    if (!WriteFrame(fd, reply)) return;
    if (name == "Goodbye") return;
  }
}

}  // namespace corvane::simphone
