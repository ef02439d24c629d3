// The `/api/edit` body as a typed request.

#include <limits>

#include "server/edit.h"

namespace corvane::server {

namespace {

using json = nlohmann::json;

constexpr const char* kNotUnderstood = "The request could not be understood. Please try again.";

// Each reader leaves `out` alone when the key is absent or null and fails
// when the value is of another type.
bool Read(const json& body, std::string_view key, std::string& out) {
  const json* v = Field(body, key);
  if (v == nullptr || v->is_null()) return true;
  if (!v->is_string()) return false;
  out = v->get<std::string>();
  return true;
}

bool Read(const json& body, std::string_view key, bool& out) {
  const json* v = Field(body, key);
  if (v == nullptr || v->is_null()) return true;
  if (!v->is_boolean()) return false;
  out = v->get<bool>();
  return true;
}

template <class Int>
bool FitsInt(const json& v, Int& out) {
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

template <class Int>
  requires std::is_integral_v<Int>
bool Read(const json& body, std::string_view key, Int& out) {
  const json* v = Field(body, key);
  if (v == nullptr || v->is_null()) return true;
  return FitsInt(*v, out);
}

template <class T>
bool Read(const json& body, std::string_view key, std::vector<T>& out) {
  const json* v = Field(body, key);
  if (v == nullptr || v->is_null()) return true;
  if (!v->is_array()) return false;
  std::vector<T> items;
  for (const json& element : *v) {
    T item{};
    if constexpr (std::is_integral_v<T>) {
      if (!FitsInt(element, item)) return false;
    } else {
      if (!element.is_string()) return false;
      item = element.get<std::string>();
    }
    items.push_back(std::move(item));
  }
  out = std::move(items);
  return true;
}

}  // namespace

Result<EditRequest> DecodeEditRequest(const HttpRequest& request) {
  std::optional<json> body = DecodeBody(request);
  if (!body) return Error(kNotUnderstood);
  EditRequest r;
  const json& b = *body;
  bool ok = Read(b, "op", r.op) && Read(b, "rev", r.rev) && Read(b, "from", r.from) && Read(b, "to", r.to) &&
            Read(b, "list", r.list) && Read(b, "at", r.at) && Read(b, "app", r.app) &&
            Read(b, "into", r.into) && Read(b, "name", r.name) && Read(b, "slot", r.slot) &&
            Read(b, "size", r.size) && Read(b, "id", r.id) && Read(b, "order", r.order) &&
            Read(b, "many", r.many) && Read(b, "apps", r.apps) && Read(b, "index", r.index) &&
            Read(b, "to2", r.to2) && Read(b, "force", r.force) && Read(b, "mode", r.mode) &&
            Read(b, "lists", r.lists) && Read(b, "unfold", r.unfold) && Read(b, "bands", r.bands);
  if (!ok) return Error(kNotUnderstood);
  return r;
}

}  // namespace corvane::server
