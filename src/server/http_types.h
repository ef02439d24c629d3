// Requests and replies as the routes see them, apart from any HTTP
// library: the adapter (http_server.cpp) turns the library's objects into
// these and back, so routes and the guard are plain functions that tests
// can call directly as well as over real HTTP.
#pragma once

#include <nlohmann/json.hpp>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace corvane::server {

struct HttpRequest {
  std::string method;  // "GET", "POST", ...
  std::string path;    // URL path, decoded, without the query
  std::map<std::string, std::string> headers;  // names lower-cased; the first of duplicates
  std::string body;
  bool body_too_large = false;  // reading stopped at the body limit
  std::map<std::string, std::string> query = {};  // query parameters, decoded; the first of duplicates

  // The header's value, or empty when absent. `name` in lower case.
  std::string Header(std::string_view name) const;
};

struct HttpReply {
  int status = 200;
  std::string content_type;
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;  // besides Content-Type
};

using RouteFn = std::function<HttpReply(const HttpRequest&)>;

// Headers that every answer of the local server carries, whatever route
// or refusal wrote it: no other site may frame the editor, load its
// images (which tell what is installed and the phone's screen size) or
// learn its addresses, and the page runs only the scripts and styles it
// was served with.
const std::vector<std::pair<std::string, std::string>>& EveryAnswerHeaders();

// The reply convention of every API route: the object with sorted keys
// and <, >, & escaped, a line break after it, application/json, no-store,
// status 200 (failures of an operation are answered with ok false, never
// with an HTTP status).
HttpReply writeJSON(const nlohmann::json& value);
// The same with the keys in the order given.
HttpReply writeOrderedJSON(const nlohmann::ordered_json& value);

// The reply record of an operation that did not happen: `ok` false and
// the sentence for the user in `error`.
nlohmann::json Refused(std::string_view sentence);

// A plain-text refusal: the text and a line break, text/plain, nosniff.
HttpReply PlainRefusal(int status, std::string_view text);

// The body of an API request as a JSON object; nullopt when it is cut by
// the body limit, is not JSON, or is not an object. An empty body is an
// empty object. Deep nesting is refused rather than kept, since copying
// or comparing a deep value recurses.
std::optional<nlohmann::json> DecodeBody(const HttpRequest& request);

// Lenient field access: the member of `object` whose key equals `key`
// without regard to ASCII case, converted to T; `fallback` when absent or
// of another type.
bool BoolField(const nlohmann::json& object, std::string_view key, bool fallback = false);
std::string TextField(const nlohmann::json& object, std::string_view key);
int64_t IntField(const nlohmann::json& object, std::string_view key, int64_t fallback = 0);
const nlohmann::json* Field(const nlohmann::json& object, std::string_view key);
// IntField for list numbers, slots and positions: clamped to +-1,000,000
// so any value fits an int and still reads as outside the layout.
int SmallIntField(const nlohmann::json& object, std::string_view key, int fallback = 0);

// Exact-path routes; the file routes ("/" catch-all, "/icon/") are the
// handler's own.
class Router {
 public:
  void Add(std::string path, RouteFn fn) { routes_[std::move(path)] = std::move(fn); }
  const RouteFn* Find(const std::string& path) const {
    auto it = routes_.find(path);
    return it == routes_.end() ? nullptr : &it->second;
  }

 private:
  std::map<std::string, RouteFn> routes_;
};

}  // namespace corvane::server
