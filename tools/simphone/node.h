// Property lists as the phone holds them: libplist nodes behind an owning
// handle, with the few reads and builds the simulator needs.
//
// The phone decodes whatever form a client sends (binary or XML, told
// apart by the first bytes) and encodes each reply in the form its service
// uses (see Form). Reads never fail: a missing key, a node of another type
// or a null node reads as absent. Builders hand ownership of a child to its
// parent, so a tree is freed once, through its root's handle.
//
// A tree is not safe for concurrent changes; trees that several
// connections share are only read (copied, encoded) after start-up.
#pragma once

#include <plist/plist.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"

namespace corvane::simphone {

struct NodeFree {
  void operator()(void* node) const { plist_free(node); }
};
// An owned root node; empty means no node.
using Plist = std::unique_ptr<void, NodeFree>;

// The two forms a property list travels in.
enum class Form { kXML, kBinary };

// Decodes a binary or XML property list. Fails on empty or undecodable
// bytes.
Result<Plist> Decode(std::string_view bytes);
// Encodes `node` in `form`; XML comes indented, as the phone's own writer
// makes it.
std::string Encode(plist_t node, Form form);

// A deep copy; empty for a null node.
Plist Copy(plist_t node);

// Builders of scalar nodes.
Plist Str(std::string_view text);
Plist Int(int64_t value);
Plist Bool(bool value);
Plist Real(double value);
Plist Data(std::string_view bytes);
// A date `seconds` after 2001-01-01T00:00:00Z.
Plist Date(int32_t seconds);
Plist NewArray();
Plist NewDict();

// Moves `value` into `dict` under `key`, replacing what was there.
void Set(plist_t dict, std::string_view key, Plist value);
// Moves `value` to the end of `array`.
void Append(plist_t array, Plist value);

// A dictionary of the given key and value pairs, in that order:
// Dict("Request", Str("QueryType"), "Type", Str("...")).
inline void SetAll(plist_t) {}
template <class... Rest>
void SetAll(plist_t dict, std::string_view key, Plist value, Rest&&... rest) {
  Set(dict, key, std::move(value));
  SetAll(dict, std::forward<Rest>(rest)...);
}
template <class... KeysAndValues>
Plist Dict(KeysAndValues&&... entries) {
  Plist dict = NewDict();
  SetAll(dict.get(), std::forward<KeysAndValues>(entries)...);
  return dict;
}

bool IsDict(plist_t node);
bool IsArray(plist_t node);
bool IsString(plist_t node);

// The value under `key` of a dictionary; null when absent or when `node`
// is not a dictionary.
plist_t Get(plist_t node, std::string_view key);
bool Has(plist_t node, std::string_view key);
// The text of a string node; empty for any other node.
std::string Text(plist_t node);
// The text under `key`; empty when absent or not a string.
std::string TextAt(plist_t node, std::string_view key);
// An integer node's value as signed; nullopt for any other node.
std::optional<int64_t> Integer(plist_t node);
// The decimal text of an integer node: libplist keeps every integer in 64
// bits, and only a node that came in above the signed range reads as
// unsigned.
std::string IntegerText(plist_t node);
// An integer or real node's value; nullopt for any other node.
std::optional<double> Number(plist_t node);

// The element count of an array; 0 for any other node.
uint32_t Size(plist_t array);
plist_t At(plist_t array, uint32_t index);
// Calls `visit` with each key and value of a dictionary, in stored order.
void ForEachEntry(plist_t dict, const std::function<void(const std::string& key, plist_t value)>& visit);

}  // namespace corvane::simphone
