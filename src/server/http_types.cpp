/*
 * Builds the JSON and plain-text replies that routes send, and reads fields out of the JSON bodies
 * they receive. On the way in, DecodeBody turns the raw body into an object or nullopt, and the
 * typed readers then look members up through Field, so a missing or mistyped member gives a
 * default, not an exception. On the way out, both JSON writers end in JSONReply, which sets type
 * and caching in one place.
 */
#include "server/http_types.h"

#include <algorithm>

#include "base/json.h"

namespace corvane::server {

namespace {

constexpr int kMaxBodyDepth = 64;

// Folds only the letters A to Z; bytes of other letters, such as accented ones, must match
// exactly.
bool SameIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

}  // namespace

std::string HttpRequest::Header(std::string_view name) const {
  auto it = headers.find(std::string(name));
  return it == headers.end() ? "" : it->second;
}

const std::vector<std::pair<std::string, std::string>>& EveryAnswerHeaders() {
  static const std::vector<std::pair<std::string, std::string>> kHeaders = {
      {"X-Frame-Options", "DENY"},
      // Images may also be data and blob addresses: the page draws the
      // icons it received all in one answer from data, and fetches every
      // other image with the session token into a blob (an image runs no
      // script).
      {"Content-Security-Policy",
       "default-src 'self'; img-src 'self' data: blob:; object-src 'none'; base-uri 'none'; form-action "
       "'self'; "
       "frame-ancestors 'none'"},
      {"Cross-Origin-Resource-Policy", "same-origin"},
      {"Referrer-Policy", "no-referrer"},
  };
  return kHeaders;
}

namespace {

HttpReply JSONReply(std::string body) {
  HttpReply reply;
  reply.content_type = "application/json";
  reply.body = std::move(body) + "\n";
  reply.headers.emplace_back("Cache-Control", "no-store");
  return reply;
}

}  // namespace

HttpReply writeJSON(const nlohmann::json& value) { return JSONReply(EncodeJSON(value)); }

HttpReply writeOrderedJSON(const nlohmann::ordered_json& value) { return JSONReply(EncodeJSON(value)); }

int SmallIntField(const nlohmann::json& object, std::string_view key, int fallback) {
  // The clamp runs in 64 bits before the cast: 5,000,000,000 becomes 1,000,000, where a bare cast
  // would give 705,032,704. The fallback is clamped too.
  return static_cast<int>(std::clamp<int64_t>(IntField(object, key, fallback), -1'000'000, 1'000'000));
}

nlohmann::json Refused(std::string_view sentence) { return {{"ok", false}, {"error", sentence}}; }

HttpReply PlainRefusal(int status, std::string_view text) {
  HttpReply reply;
  reply.status = status;
  reply.content_type = "text/plain; charset=utf-8";
  reply.body = std::string(text) + "\n";
  reply.headers.emplace_back("X-Content-Type-Options", "nosniff");
  return reply;
}

std::optional<nlohmann::json> DecodeBody(const HttpRequest& request) {
  // Tested before the empty case, since a cut body that happened to be empty would otherwise pass
  // as an empty object.
  if (request.body_too_large) return std::nullopt;
  if (request.body.empty()) return nlohmann::json::object();
  // Returning false from the callback only drops the nested piece and parsing goes on, so the flag
  // is what makes the whole body refused instead of accepted with a hole in it.
  bool too_deep = false;
  nlohmann::json::parser_callback_t limit = [&](int depth, nlohmann::json::parse_event_t, nlohmann::json&) {
    if (depth > kMaxBodyDepth) too_deep = true;
    return depth <= kMaxBodyDepth;
  };
  // The last argument turns exceptions off: malformed text comes back as a discarded value.
  nlohmann::json value = nlohmann::json::parse(request.body, limit, false);
  if (value.is_discarded() || too_deep || !value.is_object()) return std::nullopt;
  return value;
}

const nlohmann::json* Field(const nlohmann::json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  // An exact key wins over other spellings. After that the first match in sorted key order counts:
  // with "NAME" and "Name" present, asking for "name" finds "NAME". The pointer leads into
  // `object`, so it must not outlive it.
  auto exact = object.find(std::string(key));
  if (exact != object.end()) return &*exact;
  for (auto it = object.begin(); it != object.end(); ++it) {
    if (SameIgnoringCase(it.key(), key)) return &it.value();
  }
  return nullptr;
}

bool BoolField(const nlohmann::json& object, std::string_view key, bool fallback) {
  const nlohmann::json* v = Field(object, key);
  return v != nullptr && v->is_boolean() ? v->get<bool>() : fallback;
}

std::string TextField(const nlohmann::json& object, std::string_view key) {
  const nlohmann::json* v = Field(object, key);
  return v != nullptr && v->is_string() ? v->get<std::string>() : "";
}

int64_t IntField(const nlohmann::json& object, std::string_view key, int64_t fallback) {
  const nlohmann::json* v = Field(object, key);
  if (v == nullptr) return fallback;
  if (v->is_number_integer()) return v->get<int64_t>();
  if (v->is_number_unsigned()) return static_cast<int64_t>(std::min<uint64_t>(v->get<uint64_t>(), INT64_MAX));
  return fallback;
}

}  // namespace corvane::server
