// Where the outside services are, and which planner organises: an
// environment variable first (tests point them at local fakes, packagers
// at their own), then the `services` object of prefs.json, then the
// built-in default. The addresses are bases; each caller adds its own
// path. An address is checked by the HTTP client before use (https
// unless on loopback).
#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace corvane::net {

enum class Service {
  kLookup,        // the App Store lookup: CORVANE_LOOKUP_URL, "lookup_url"
  kUpdate,        // the update service: CORVANE_UPDATE_URL, "update_url"
  kPlanner,       // which planner: CORVANE_PLANNER, "planner" ("builtin")
  kPlannerUrl,    // the planner's address: CORVANE_PLANNER_URL, "planner_url"
  kPlannerModel,  // the chat planner's model: CORVANE_PLANNER_MODEL, "planner_model"
};

// The setting to use, or empty when none is set (the update service has
// no default unless the build was given one; the planner's address and
// model have none).
std::string ServiceAddress(Service service, const nlohmann::json& services);

}  // namespace corvane::net
