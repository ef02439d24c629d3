/*
 * Turns the JSON body of a request into typed variables. Decode parses the body, each Read looks
 * up one key and passes its value to the converter for the type of `out`, and a failed conversion
 * only sets `wrong_type_`. The failure surfaces in Finish, so a caller that chains Reads itself
 * has to call Finish as well; ReadAll does all three steps.
 */
#include "server/body.h"

#include <limits>
#include <type_traits>

namespace corvane::server {

namespace {

using json = nlohmann::json;

// Unsigned values go first because is_number_integer is true for them too, and one above the
// int64_t maximum would turn negative when read as int64_t. For Int = int, 3000000000 is refused
// by the first range check; 5.5 is neither kind of integer and is refused rather than truncated.
template <class Int>
bool ToInt(const json& v, Int& out) {
  if (v.is_number_unsigned()) {
    auto u = v.get<uint64_t>();
    if (u > static_cast<uint64_t>(std::numeric_limits<Int>::max())) return false;
    out = static_cast<Int>(u);
    return true;
  }
  if (!v.is_number_integer()) return false;
  auto i = v.get<int64_t>();
  if (i < std::numeric_limits<Int>::min() || i > std::numeric_limits<Int>::max()) return false;
  out = static_cast<Int>(i);
  return true;
}

bool ToText(const json& v, std::string& out) {
  if (!v.is_string()) return false;
  out = v.get<std::string>();
  return true;
}

bool ToBool(const json& v, bool& out) {
  if (!v.is_boolean()) return false;
  out = v.get<bool>();
  return true;
}

bool ToOptionalInt(const json& v, std::optional<int64_t>& out) {
  int64_t n = 0;
  if (!ToInt(v, n)) return false;
  out = n;
  return true;
}

// Builds the list aside, so [0, "1"] read as a list of int fails at its second element and leaves
// `out` untouched. An empty array is accepted and replaces the default.
template <class T, bool (*Element)(const json&, T&)>
bool ToList(const json& v, std::vector<T>& out) {
  if (!v.is_array()) return false;
  std::vector<T> items;
  items.reserve(v.size());
  for (const json& element : v) {
    T item{};
    if (!Element(element, item)) return false;
    items.push_back(std::move(item));
  }
  out = std::move(items);
  return true;
}

}  // namespace

Result<RequestBody> RequestBody::Decode(const HttpRequest& request) {
  std::optional<json> body = DecodeBody(request);
  if (!body) return Error(kNotUnderstood);
  return RequestBody(std::move(*body));
}

Result<void> RequestBody::ReadAll(const HttpRequest& request, const std::function<void(RequestBody&)>& read) {
  RequestBody body = TRY(Decode(request));
  read(body);
  return body.Finish();
}

template <class T>
RequestBody& RequestBody::ReadWith(std::string_view key, T& out, bool (*convert)(const json&, T&)) {
  const json* v = Field(value_, key);
  if (v == nullptr || v->is_null()) return *this;
  // The conversion works on a copy, so `out` keeps its default when it fails.
  T converted = out;
  if (!convert(*v, converted)) {
    wrong_type_ = true;
    return *this;
  }
  out = std::move(converted);
  return *this;
}

RequestBody& RequestBody::Read(std::string_view key, std::string& out) { return ReadWith(key, out, ToText); }
RequestBody& RequestBody::Read(std::string_view key, bool& out) { return ReadWith(key, out, ToBool); }
RequestBody& RequestBody::Read(std::string_view key, int& out) { return ReadWith(key, out, ToInt<int>); }
RequestBody& RequestBody::Read(std::string_view key, int64_t& out) { return ReadWith(key, out, ToInt<int64_t>); }
RequestBody& RequestBody::Read(std::string_view key, std::optional<int64_t>& out) {
  return ReadWith(key, out, ToOptionalInt);
}
RequestBody& RequestBody::Read(std::string_view key, std::vector<std::string>& out) {
  return ReadWith(key, out, ToList<std::string, ToText>);
}
RequestBody& RequestBody::Read(std::string_view key, std::vector<int>& out) {
  return ReadWith(key, out, ToList<int, ToInt<int>>);
}

Result<void> RequestBody::Finish() const {
  if (wrong_type_) return Error(kNotUnderstood);
  return {};
}

}  // namespace corvane::server
