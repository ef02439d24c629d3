/*
 * Converts a request to JSON and a planner's reply back into an Outcome. DecodeReply() checks
 * nesting, parses, and hands the value to DecodeParsedReply(), which callers with a parsed value
 * use directly. The Read helpers share one contract: a missing or null key leaves the output
 * untouched and succeeds, while a wrong type returns false, and one such failure refuses the whole
 * reply.
 */
#include "planner/plan.h"

#include <limits>

#include "base/json.h"
#include "base/text.h"

namespace corvane::planner {

namespace {

using json = nlohmann::json;

// Replies nest a few levels; anything deeper is not a plan.
constexpr int kMaxDepth = 16;

// The value of `key` in `object`, matched without regard to ASCII case;
// null when absent.
const json* Field(const json& object, std::string_view key) {
  // Only the object's names are lower-cased, so `key` must be passed in lower case.
  for (const auto& [name, value] : object.items()) {
    if (LowerASCII(name) == key) return &value;
  }
  return nullptr;
}

bool Absent(const json* value) { return value == nullptr || value->is_null(); }

bool ReadText(const json& object, std::string_view key, std::string& out) {
  const json* value = Field(object, key);
  if (Absent(value)) return true;
  if (!value->is_string()) return false;
  out = value->get<std::string>();
  return true;
}

bool ReadInt(const json& object, std::string_view key, int& out) {
  const json* value = Field(object, key);
  if (Absent(value)) return true;
  // This branch must come first, since is_number_integer() is also true for unsigned values:
  // 18446744073709551615 read as int64_t would become -1 and pass the range check below.
  if (value->is_number_unsigned()) {
    uint64_t n = value->get<uint64_t>();
    if (n > static_cast<uint64_t>(std::numeric_limits<int>::max())) return false;
    out = static_cast<int>(n);
    return true;
  }
  if (!value->is_number_integer()) return false;
  int64_t n = value->get<int64_t>();
  if (n < std::numeric_limits<int>::min() || n > std::numeric_limits<int>::max()) return false;
  out = static_cast<int>(n);
  return true;
}

bool ReadTexts(const json& object, std::string_view key, std::vector<std::string>& out) {
  const json* value = Field(object, key);
  if (Absent(value)) return true;
  if (!value->is_array()) return false;
  for (const json& element : *value) {
    // A null element is refused here, unlike a null in place of the list. `out` may already hold
    // earlier elements by then, so callers discard it on failure.
    if (!element.is_string()) return false;
    out.push_back(element.get<std::string>());
  }
  return true;
}

std::optional<PlanFolder> DecodeFolder(const json& value) {
  // A null element keeps its place as an empty folder instead of being dropped.
  if (value.is_null()) return PlanFolder{};
  if (!value.is_object()) return std::nullopt;
  PlanFolder folder;
  if (!ReadText(value, "name", folder.name) || !ReadTexts(value, "apps", folder.apps)) return std::nullopt;
  const json* existing = Field(value, "existing");
  if (!Absent(existing)) {
    if (!existing->is_string()) return std::nullopt;
    // Not read through ReadText() because the field is optional: a missing key must leave nullopt,
    // whereas "" is a value.
    folder.existing = existing->get<std::string>();
  }
  return folder;
}

}  // namespace

json RequestJSON(const Request& request) {
  // Starting from array() makes an empty list encode as [] and not null.
  json apps = json::array();
  for (const PlanApp& app : request.apps) apps.push_back({{"id", app.id}, {"name", app.name}, {"genre", app.genre}});
  json folders = json::array();
  for (const ExistingFolder& folder : request.folders) {
    folders.push_back({{"id", folder.id}, {"name", folder.name}, {"apps", folder.apps}});
  }
  return {{"prompt", request.prompt}, {"apps", std::move(apps)}, {"folders", std::move(folders)}};
}

std::optional<Outcome> DecodeParsedReply(const json& value) {
  // Also catches a discarded value, which is not an object.
  if (!value.is_object()) return std::nullopt;
  Outcome out;
  if (!ReadText(value, "note", out.plan.note) || !ReadInt(value, "left_today", out.plan.left_today) ||
      !ReadText(value, "error", out.error) || !ReadText(value, "code", out.code)) {
    return std::nullopt;
  }
  const json* folders = Field(value, "folders");
  if (!Absent(folders)) {
    if (!folders->is_array()) return std::nullopt;
    for (const json& element : *folders) {
      std::optional<PlanFolder> folder = DecodeFolder(element);
      if (!folder) return std::nullopt;
      out.plan.folders.push_back(std::move(*folder));
    }
  }
  return out;
}

std::optional<Outcome> DecodeReply(std::string_view text) {
  // Checked on the raw text, before the parser builds a tree from it.
  if (!NestingAtMost(text, kMaxDepth)) return std::nullopt;
  json value = ParseJSON(text);
  if (value.is_discarded()) return std::nullopt;
  return DecodeParsedReply(value);
}

}  // namespace corvane::planner
