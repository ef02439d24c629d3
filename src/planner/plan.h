// What a planner is given and what it answers, shared by every planner:
// the built-in one, the organizing service and a chat model.
//
// Apps and folders travel under short ids made for one request ("a1",
// "f1", ...) with their display names and App Store genres only; bundle
// ids never leave the program. A planner answers in those ids, and the
// server maps them back and checks them (server/ai_plan.h), so a planner
// that invents ids or repeats apps does no harm.
//
// Thread-safe: plain values and pure functions.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace corvane::planner {

// One app a planner may place.
struct PlanApp {
  std::string id;     // "a" and the app's number in this request, from 1
  std::string name;   // its display name
  std::string genre;  // the store's genre, unshortened; empty when unknown
  bool operator==(const PlanApp&) const = default;
};

// One folder already on the pages.
struct ExistingFolder {
  std::string id;    // "f" and the folder's number in this request, from 1
  std::string name;  // its label
  std::vector<std::string> apps;  // the names of its first 12 members
  bool operator==(const ExistingFolder&) const = default;
};

// One proposed folder, in the request's ids.
struct PlanFolder {
  std::string name;               // the name of a new folder
  std::vector<std::string> apps;  // app ids
  std::optional<std::string> existing;  // a folder id to add to instead
  bool operator==(const PlanFolder&) const = default;
};

struct Plan {
  std::vector<PlanFolder> folders;
  std::string note;    // a sentence for the user, may be empty
  int left_today = 0;  // how many more requests the planner takes today
  bool operator==(const Plan&) const = default;
};

// What a planner is asked.
struct Request {
  std::string prompt;
  std::vector<PlanApp> apps;
  std::vector<ExistingFolder> folders;
};

// A planner's answer: the plan, or when `error` is not empty, a sentence
// for the user and a short machine-readable `code` (possibly empty).
struct Outcome {
  Plan plan;
  std::string error;
  std::string code;
  bool ok() const { return error.empty(); }
  static Outcome Failed(std::string error, std::string code = "") {
    return Outcome{Plan{}, std::move(error), std::move(code)};
  }
};

// The planning call. It may take up to two minutes; callers hold no lock.
using Organise = std::function<Outcome(const Request&)>;

// The request as JSON: {"apps": [...], "folders": [...], "prompt": ...},
// keys sorted at every level.
nlohmann::json RequestJSON(const Request& request);

// The reply object: the plan's fields with `error` and `code` beside
// them. Keys match without regard to case, unknown keys are ignored and
// null keeps a field's default; nullopt when `text` is not a JSON object
// or a known key holds a value of another type.
std::optional<Outcome> DecodeReply(std::string_view text);
// The same for a reply already parsed.
std::optional<Outcome> DecodeParsedReply(const nlohmann::json& value);

// The sentence for a reply that could not be decoded.
inline constexpr const char* kUnreadable = "The organizer sent a response that could not be read. Please try again.";

}  // namespace corvane::planner
