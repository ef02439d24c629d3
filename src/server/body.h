// The one decoder for the JSON bodies of the routes that change something.
//
// Strict where guessing would act on the wrong thing: a body that is not a
// JSON object, or a key the route knows holding a value of another JSON
// type (or an integer out of range), refuses the whole request with one
// sentence. Lenient where it is harmless: an empty body is `{}`, keys match
// without regard to ASCII case, unknown keys are ignored, and `null` keeps
// a key's default.
//
//   int list = 0; bool force = false;
//   TRY(RequestBody::ReadAll(request, [&](RequestBody& b) {
//     b.Read("list", list).Read("force", force);
//   }));
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/error.h"
#include "server/http_types.h"

namespace corvane::server {

// The sentence every undecodable body is refused with.
inline constexpr const char* kNotUnderstood = "The request could not be understood. Please try again.";

class RequestBody {
 public:
  // Fails with kNotUnderstood when the body is cut by the size limit, is
  // not JSON, or is not an object.
  static Result<RequestBody> Decode(const HttpRequest& request);
  // Decode, then `read` takes the route's keys, then Finish: the usual
  // way a route reads its body.
  static Result<void> ReadAll(const HttpRequest& request, const std::function<void(RequestBody&)>& read);

  // Each Read leaves `out` alone when the key is absent or null, and marks
  // the body as not understood when the value has another type.
  RequestBody& Read(std::string_view key, std::string& out);
  RequestBody& Read(std::string_view key, bool& out);
  RequestBody& Read(std::string_view key, int& out);
  RequestBody& Read(std::string_view key, int64_t& out);
  RequestBody& Read(std::string_view key, std::optional<int64_t>& out);
  RequestBody& Read(std::string_view key, std::vector<std::string>& out);
  RequestBody& Read(std::string_view key, std::vector<int>& out);

  // kNotUnderstood when any Read met a value of the wrong type.
  Result<void> Finish() const;

 private:
  explicit RequestBody(nlohmann::json value) : value_(std::move(value)) {}
  template <class T>
  RequestBody& ReadWith(std::string_view key, T& out, bool (*convert)(const nlohmann::json&, T&));

  nlohmann::json value_;
  bool wrong_type_ = false;
};

}  // namespace corvane::server
