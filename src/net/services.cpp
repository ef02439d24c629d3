/*
 * Looks up one service setting by trying the sources in turn. SettingOf turns the enum value into
 * an environment variable, a preferences key and a default, and ServiceAddress returns the first
 * of these that applies. Nothing is cached, so each call reads the environment again.
 */
#include "net/services.h"

#include <cstdlib>

#include "base/text.h"

#ifndef CORVANE_DEFAULT_UPDATE_URL
#define CORVANE_DEFAULT_UPDATE_URL ""
#endif

namespace corvane::net {

namespace {

struct Setting {
  const char* env;
  const char* key;
  const char* fallback;
};

Setting SettingOf(Service service) {
  switch (service) {
    case Service::kLookup:
      return {"CORVANE_LOOKUP_URL", "lookup_url", "https://itunes.apple.com"};
    case Service::kUpdate:
      return {"CORVANE_UPDATE_URL", "update_url", CORVANE_DEFAULT_UPDATE_URL};
    case Service::kPlanner:
      return {"CORVANE_PLANNER", "planner", "builtin"};
    case Service::kPlannerUrl:
      return {"CORVANE_PLANNER_URL", "planner_url", ""};
    case Service::kPlannerModel:
      return {"CORVANE_PLANNER_MODEL", "planner_model", ""};
  }
  return {"", "", ""};
}

}  // namespace

std::string ServiceAddress(Service service, const nlohmann::json& services) {
  Setting setting = SettingOf(service);
  // A variable that is set but empty counts as unset.
  if (const char* env = std::getenv(setting.env); env != nullptr && *env != '\0') return TrimSpace(env);
  if (services.is_object()) {
    auto it = services.find(setting.key);
    // A value that is not a string, or is blank once trimmed, is passed over in favour of the
    // default.
    if (it != services.end() && it->is_string()) {
      std::string value = TrimSpace(it->get_ref<const std::string&>());
      if (!value.empty()) return value;
    }
  }
  return setting.fallback;
}

}  // namespace corvane::net
