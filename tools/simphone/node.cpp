/*
 * Puts libplist's C calls behind owning handles and type-checked reads. Builders wrap a new node
 * in a Plist at once; Set and Append release that handle, so the parent becomes the node's one
 * owner. Reads such as Text, Integer and At test the node's type before they touch it, so they can
 * be chained on a null result. Pointers from Get and At are borrowed and last no longer than the
 * tree.
 */
#include "simphone/node.h"

#include <cstdlib>

namespace corvane::simphone {

namespace {

bool IsType(plist_t node, plist_type type) { return node != nullptr && plist_get_node_type(node) == type; }

}  // namespace

Result<Plist> Decode(std::string_view bytes) {
  if (bytes.empty()) return Error("empty property list");
  // libplist takes a 32-bit length, so the cast below would cut a longer input short.
  if (bytes.size() > UINT32_MAX) return Error("property list too large");
  plist_t root = nullptr;
  plist_from_memory(bytes.data(), static_cast<uint32_t>(bytes.size()), &root);
  if (root == nullptr) return Error("not a property list in binary or XML form");
  return Plist(root);
}

std::string Encode(plist_t node, Form form) {
  char* out = nullptr;
  uint32_t length = 0;
  if (form == Form::kBinary) {
    plist_to_bin(node, &out, &length);
  } else {
    plist_to_xml(node, &out, &length);
  }
  // Copied by length, since the binary form can hold zero bytes, and copied before libplist's
  // buffer is freed. A null buffer gives an empty string.
  std::string bytes = out != nullptr ? std::string(out, length) : std::string();
  if (form == Form::kBinary) {
    plist_to_bin_free(out);
  } else {
    plist_to_xml_free(out);
  }
  return bytes;
}

Plist Copy(plist_t node) { return Plist(node != nullptr ? plist_copy(node) : nullptr); }

// libplist wants a terminated string, which a string_view does not promise, hence the temporary
// copy.
Plist Str(std::string_view text) { return Plist(plist_new_string(std::string(text).c_str())); }
// A negative value is kept as its two's complement bits, which Integer casts back: -1 is stored as
// 64 set bits and reads as -1.
Plist Int(int64_t value) { return Plist(plist_new_uint(static_cast<uint64_t>(value))); }
Plist Bool(bool value) { return Plist(plist_new_bool(value ? 1 : 0)); }
Plist Real(double value) { return Plist(plist_new_real(value)); }
Plist Data(std::string_view bytes) { return Plist(plist_new_data(bytes.data(), bytes.size())); }
Plist Date(int32_t seconds) { return Plist(plist_new_date(seconds, 0)); }
Plist NewArray() { return Plist(plist_new_array()); }
Plist NewDict() { return Plist(plist_new_dict()); }

void Set(plist_t dict, std::string_view key, Plist value) {
  plist_dict_set_item(dict, std::string(key).c_str(), value.release());
}

void Append(plist_t array, Plist value) { plist_array_append_item(array, value.release()); }

bool IsDict(plist_t node) { return IsType(node, PLIST_DICT); }
bool IsArray(plist_t node) { return IsType(node, PLIST_ARRAY); }
bool IsString(plist_t node) { return IsType(node, PLIST_STRING); }

plist_t Get(plist_t node, std::string_view key) {
  if (!IsDict(node)) return nullptr;
  // The dictionary still owns the result, so it must not be freed or put in a Plist.
  return plist_dict_get_item(node, std::string(key).c_str());
}

bool Has(plist_t node, std::string_view key) { return Get(node, key) != nullptr; }

std::string Text(plist_t node) {
  if (!IsString(node)) return {};
  uint64_t length = 0;
  const char* text = plist_get_string_ptr(node, &length);
  return text != nullptr ? std::string(text, length) : std::string();
}

std::string TextAt(plist_t node, std::string_view key) { return Text(Get(node, key)); }

std::optional<int64_t> Integer(plist_t node) {
  if (!IsType(node, PLIST_UINT)) return std::nullopt;
  uint64_t bits = 0;
  plist_get_uint_val(node, &bits);
  return static_cast<int64_t>(bits);
}

std::string IntegerText(plist_t node) {
  std::optional<int64_t> value = Integer(node);
  if (!value) return {};
  if (*value >= 0) return std::to_string(*value);
  // A node made afresh from the same bits is a signed one; an unsigned
  // node of those bits compares unequal to it.
  Plist as_signed(plist_new_uint(static_cast<uint64_t>(*value)));
  // With all 64 bits set, a node equal to the fresh one prints as -1, and one that differs as
  // 18446744073709551615.
  if (plist_compare_node_value(node, as_signed.get()) != 0) return std::to_string(*value);
  return std::to_string(static_cast<uint64_t>(*value));
}

std::optional<double> Number(plist_t node) {
  if (auto i = Integer(node)) return static_cast<double>(*i);
  if (!IsType(node, PLIST_REAL)) return std::nullopt;
  double value = 0;
  plist_get_real_val(node, &value);
  return value;
}

uint32_t Size(plist_t array) { return IsArray(array) ? plist_array_get_size(array) : 0; }

plist_t At(plist_t array, uint32_t index) {
  // Size is 0 for anything but an array, so this one test covers both type and range.
  return index < Size(array) ? plist_array_get_item(array, index) : nullptr;
}

void ForEachEntry(plist_t dict, const std::function<void(const std::string& key, plist_t value)>& visit) {
  if (!IsDict(dict)) return;
  plist_dict_iter iter = nullptr;
  plist_dict_new_iter(dict, &iter);
  while (true) {
    char* key = nullptr;
    plist_t value = nullptr;
    plist_dict_next_item(dict, iter, &key, &value);
    if (key == nullptr) break;
    std::string owned(key);
    // libplist hands over a heap copy of each key, while the value stays owned by the dictionary.
    std::free(key);
    visit(owned, value);
  }
  std::free(iter);
}

}  // namespace corvane::simphone
