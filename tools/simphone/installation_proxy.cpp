// The installation proxy: Browse lists the installed apps in batches.
#include <algorithm>

#include "simphone/services.h"
#include "simphone/wire.h"

namespace corvane::simphone {

namespace {

using plist::Dict;
using plist::Value;

bool AllDigits(const std::string& text) {
  return !text.empty() && text.size() <= 18 &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

void SetIfAny(Dict* d, const char* key, const std::string& value) {
  if (!value.empty()) d->emplace(key, Value(value));
}

Value AppRecord(const PhoneApp& app) {
  Dict d;
  SetIfAny(&d, "CFBundleIdentifier", app.bundle);
  SetIfAny(&d, "CFBundleDisplayName", app.name);
  SetIfAny(&d, "CFBundleName", app.bundle_name);
  SetIfAny(&d, "ApplicationType", app.type);
  SetIfAny(&d, "CFBundleShortVersionString", app.version);
  if (AllDigits(app.store_id)) {
    d.emplace("AppStoreItemIdentifier", Value(static_cast<int64_t>(std::stoll(app.store_id))));
  } else {
    SetIfAny(&d, "AppStoreItemIdentifier", app.store_id);
  }
  return Value(std::move(d));
}

// The client's ApplicationType filter ("User", "System"; "Any" or none
// keeps all) and ReturnAttributes, as a phone honours them.
struct BrowseOptions {
  std::string type;
  std::vector<std::string> attributes;
};

BrowseOptions ReadOptions(const Value& request) {
  BrowseOptions out;
  const Value* options = request.Find("ClientOptions");
  if (options == nullptr) return out;
  if (const Value* type = options->Find("ApplicationType"); type != nullptr && type->string() != nullptr)
    out.type = *type->string() == "Any" ? "" : *type->string();
  if (const Value* attrs = options->Find("ReturnAttributes"); attrs != nullptr && attrs->array() != nullptr) {
    for (const Value& a : *attrs->array()) {
      if (a.string() != nullptr) out.attributes.push_back(*a.string());
    }
  }
  return out;
}

plist::Array Listing(const PhoneState& state, const BrowseOptions& options) {
  plist::Array out;
  for (const PhoneApp& app : state.phone().apps) {
    if (!options.type.empty() && app.type != options.type) continue;
    Value record = AppRecord(app);
    if (!options.attributes.empty()) {
      std::erase_if(*record.dict(), [&](const auto& entry) {
        return std::find(options.attributes.begin(), options.attributes.end(), entry.first) ==
               options.attributes.end();
      });
    }
    out.push_back(std::move(record));
  }
  return out;
}

bool Browse(int fd, PhoneState& state, const Value& request) {
  if (state.options().browse_error) {
    return WriteFrame(fd, Value(Dict{{"Status", Value("Error")}, {"Error", Value("BrowseFailed")}})).has_value();
  }
  plist::Array apps = Listing(state, ReadOptions(request));
  size_t batch = static_cast<size_t>(state.options().batch);
  // The request loop delayed the first reply; -slow delays each later one.
  auto pause = [&] {
    if (state.options().slow_ms > 0) SleepUnlessStopping(state.options().slow_ms);
  };
  for (size_t at = 0; at < apps.size(); at += batch) {
    if (at > 0) pause();
    size_t end = std::min(apps.size(), at + batch);
    Dict reply;
    reply.emplace("Status", Value("BrowsingApplications"));
    reply.emplace("CurrentList", Value(plist::Array(apps.begin() + static_cast<ptrdiff_t>(at),
                                                    apps.begin() + static_cast<ptrdiff_t>(end))));
    reply.emplace("CurrentAmount", Value(static_cast<int64_t>(end - at)));
    reply.emplace("CurrentIndex", Value(static_cast<int64_t>(at)));
    reply.emplace("Total", Value(static_cast<int64_t>(apps.size())));
    if (!WriteFrame(fd, Value(std::move(reply)))) return false;
  }
  if (!apps.empty()) pause();
  return WriteFrame(fd, Value(Dict{{"Status", Value("Complete")}})).has_value();
}

bool AnswerInstallationProxy(int fd, PhoneState& state, const Value& request) {
  const Value* command = request.Find("Command");
  if (command != nullptr && command->string() != nullptr && *command->string() == "Browse")
    return Browse(fd, state, request);
  return WriteFrame(fd, Value(Dict{{"Status", Value("Error")}, {"Error", Value("UnknownCommand")}})).has_value();
}

}  // namespace

void ServeInstallationProxy(int fd, PhoneState& state) {
  ServeRequests(fd, state, [&](const Value& request) { return AnswerInstallationProxy(fd, state, request); });
}

}  // namespace corvane::simphone
