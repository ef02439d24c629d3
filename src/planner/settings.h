// Which planner organises, where it is, and how it is described to the
// page.
//
// The kind, address and model are settings of the `services` object of
// prefs.json ("planner", "planner_url", "planner_model"), each overridden
// by its environment variable (net/services.h). The key is never a
// setting in that file: it comes from CORVANE_PLANNER_KEY, or from a
// "planner-key" file in the data folder that only its owner may read and
// write (mode 0600; any other mode and the file is ignored). The key goes
// only into the Authorization header of the planner's requests: it is
// never logged, shown, or put in an answer.
//
// Thread-safe: settings are read afresh at each call.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "net/http_client.h"
#include "planner/plan.h"

namespace corvane::planner {

enum class Kind { kBuiltin, kService, kChat };

struct Settings {
  Kind kind = Kind::kBuiltin;
  std::string url;    // the base address (service and chat)
  std::string model;  // the chat model's name
  std::string key;    // empty when there is none
};

// The settings from the environment, `services` and the key file of
// `data_root`. A kind other than "service" or "chat" is the built-in one.
Settings LoadSettings(const nlohmann::json& services, const std::string& data_root);

// The key: CORVANE_PLANNER_KEY when set, else the first line of the
// "planner-key" file in `data_root` when it is a regular file of mode
// 0600, else empty.
std::string LoadKey(const std::string& data_root);

// How the page describes the planner in use.
struct Info {
  std::string kind;   // "builtin", "service" or "chat"
  std::string label;  // a short name, with at most the address's host
  std::vector<std::string> examples;
  std::string words;  // what the built-in planner understands; else empty
};
Info Describe(const Settings& settings);

// How long a remote planner may take for the whole exchange.
inline constexpr std::chrono::milliseconds kPlanTimeout{120000};

// The planner the settings choose. `timeout` is the remote planners'
// whole-exchange limit; only tests change it.
Organise Choose(const Settings& settings, std::shared_ptr<net::Client> client,
                std::chrono::milliseconds timeout = kPlanTimeout);

}  // namespace corvane::planner
