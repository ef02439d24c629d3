// The property-list value tree.
//
// A Value is one node: dictionary, array, text, integer (signed or unsigned
// 64-bit), real, boolean, data or date. Values have plain value semantics:
// copying a Value copies the whole subtree, so a copy can never alias the
// tree it came from (undo snapshots and the baseline rely on this).
// Dictionaries keep their keys in ascending byte order, which is also the
// order the writers emit.
//
// Not safe for concurrent mutation; const access from many threads is fine.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace corvane::plist {

class Value;
using Dict = std::map<std::string, Value, std::less<>>;
using Array = std::vector<Value>;

// A 64-bit integer that remembers whether it was stored unsigned. Only
// values above INT64_MAX are unsigned, so equal numbers compare equal.
struct Integer {
  uint64_t bits = 0;
  bool is_unsigned = false;

  static Integer Signed(int64_t v) { return {static_cast<uint64_t>(v), false}; }
  static Integer Unsigned(uint64_t v) {
    return {v, v > static_cast<uint64_t>(INT64_MAX)};
  }
  int64_t as_signed() const { return static_cast<int64_t>(bits); }
  std::string ToString() const;
  bool operator==(const Integer&) const = default;
};

// Raw bytes of a <data> element.
struct Data {
  std::string bytes;
  bool operator==(const Data&) const = default;
};

// A point in time, seconds since 2001-01-01T00:00:00Z (the property-list
// epoch), possibly with a fraction.
struct Date {
  double seconds = 0;
  bool operator==(const Date&) const = default;
  // "2006-01-02T15:04:05Z", in whole seconds (fraction dropped, toward
  // the past).
  std::string ToISO8601() const;
  // Parses the ISO 8601 form above; false when malformed.
  static bool FromISO8601(std::string_view text, Date* out);
};

enum class Type { kDict, kArray, kString, kInteger, kReal, kBool, kData, kDate };

class Value {
 public:
  Value() : v_(Dict{}) {}
  Value(Dict d) : v_(std::move(d)) {}
  Value(Array a) : v_(std::move(a)) {}
  Value(std::string s) : v_(std::move(s)) {}
  Value(std::string_view s) : v_(std::string(s)) {}
  Value(const char* s) : v_(std::string(s)) {}
  Value(Integer i) : v_(i) {}
  Value(int v) : v_(Integer::Signed(v)) {}
  Value(int64_t v) : v_(Integer::Signed(v)) {}
  Value(double d) : v_(d) {}
  Value(bool b) : v_(b) {}
  Value(Data d) : v_(std::move(d)) {}
  Value(Date d) : v_(d) {}

  Type type() const { return static_cast<Type>(v_.index()); }
  bool is_dict() const { return type() == Type::kDict; }
  bool is_array() const { return type() == Type::kArray; }
  bool is_string() const { return type() == Type::kString; }

  // Typed access: a null pointer when the value is of another type.
  const Dict* dict() const { return std::get_if<Dict>(&v_); }
  Dict* dict() { return std::get_if<Dict>(&v_); }
  const Array* array() const { return std::get_if<Array>(&v_); }
  Array* array() { return std::get_if<Array>(&v_); }
  const std::string* string() const { return std::get_if<std::string>(&v_); }
  const Integer* integer() const { return std::get_if<Integer>(&v_); }
  const double* real() const { return std::get_if<double>(&v_); }
  const bool* boolean() const { return std::get_if<bool>(&v_); }
  const Data* data() const { return std::get_if<Data>(&v_); }
  const Date* date() const { return std::get_if<Date>(&v_); }

  // The value under `key` of a dictionary; null when this is not a
  // dictionary or the key is absent.
  const Value* Find(std::string_view key) const;
  Value* Find(std::string_view key);
  bool Has(std::string_view key) const { return Find(key) != nullptr; }
  // Sets `key` of a dictionary; does nothing on other types.
  void Set(std::string_view key, Value v);

  // Content equality: the tag below takes no part.
  bool operator==(const Value& other) const;

  // A number the session gives a folder or widget so the editor can follow
  // it across edits: copies and moves carry it, no writer emits it, and
  // equality ignores it. Zero means none was given.
  uint64_t tag() const { return tag_; }
  void set_tag(uint64_t tag) { tag_ = tag; }

 private:
  std::variant<Dict, Array, std::string, Integer, double, bool, Data, Date> v_;
  uint64_t tag_ = 0;
};

// The shortest decimal text that reads back as the same double; "NaN",
// "+Inf" and "-Inf" for the non-finite values.
std::string FormatReal(double d);

}  // namespace corvane::plist
