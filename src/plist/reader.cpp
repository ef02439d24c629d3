/*
 * Picks a decoder for the bytes and, for the binary form, turns libplist's node tree into a Value
 * tree. A binary input passes a size check and a bounds check before libplist parses it; Convert
 * then walks the nodes, calling ConvertArray and ConvertDict, which call it back one level deeper.
 * The resulting tree shares no memory with libplist, whose nodes are freed once the conversion
 * ends, whether it succeeds or not.
 */
#include "plist/reader.h"

#include <plist/plist.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "plist/binary_bounds.h"

namespace corvane::plist {

namespace {

// Frees a node with everything below it, so it may own only a root or a node that has no parent.
// Children met during conversion stay borrowed.
struct PlistFree {
  void operator()(plist_t p) const { plist_free(p); }
};
using PlistPtr = std::unique_ptr<void, PlistFree>;

// For buffers that libplist allocates and leaves to the caller to free.
struct MallocFree {
  void operator()(void* p) const { std::free(p); }
};
using MallocText = std::unique_ptr<char, MallocFree>;

// libplist keeps every integer as uint64. A negative number and a huge
// unsigned one share their bits; a freshly made node of the same bits is
// "signed" in libplist's eyes, so comparing against it tells the two apart.
Integer ConvertInteger(plist_t node) {
  uint64_t bits = 0;
  plist_get_uint_val(node, &bits);
  // Up to INT64_MAX both readings give the same number, so no probe is needed.
  if (bits <= static_cast<uint64_t>(INT64_MAX)) return Integer::Signed(static_cast<int64_t>(bits));
  PlistPtr probe(plist_new_uint(bits));
  bool same_as_signed = plist_compare_node_value(node, probe.get()) != 0;
  // For example, -5 and 18446744073709551611 have the same bits, and only the comparison separates
  // them.
  return same_as_signed ? Integer::Signed(static_cast<int64_t>(bits)) : Integer::Unsigned(bits);
}

Result<Value> Convert(plist_t node, int depth);

Result<Value> ConvertArray(plist_t node, int depth) {
  uint32_t n = plist_array_get_size(node);
  Array out;
  out.reserve(n);
  for (uint32_t i = 0; i < n; ++i) out.push_back(TRY(Convert(plist_array_get_item(node, i), depth + 1)));
  return Value(std::move(out));
}

Result<Value> ConvertDict(plist_t node, int depth) {
  Dict out;
  plist_dict_iter it = nullptr;
  plist_dict_new_iter(node, &it);
  // Frees the iterator on each way out, including an early return from inside the loop.
  std::unique_ptr<void, MallocFree> iter_owner(it);
  for (;;) {
    char* raw_key = nullptr;
    plist_t child = nullptr;
    plist_dict_next_item(node, it, &raw_key, &child);
    // Owned before anything can leave the loop, so the key is freed even when converting the child
    // fails.
    MallocText key(raw_key);
    // A null child marks the end of the dictionary.
    if (child == nullptr) break;
    Value v = TRY(Convert(child, depth + 1));
    out.insert_or_assign(std::string(key ? key.get() : ""), std::move(v));
  }
  return Value(std::move(out));
}

// The root has depth 1, so 512 levels pass and the 513th is refused.
Result<Value> Convert(plist_t node, int depth) {
  if (depth > kMaxDepth) return Error("property list is nested too deeply");
  switch (plist_get_node_type(node)) {
    case PLIST_DICT:
      return ConvertDict(node, depth);
    case PLIST_ARRAY:
      return ConvertArray(node, depth);
    case PLIST_STRING:
    case PLIST_KEY: {
      char* raw = nullptr;
      if (plist_get_node_type(node) == PLIST_KEY) {
        plist_get_key_val(node, &raw);
      } else {
        plist_get_string_val(node, &raw);
      }
      MallocText text(raw);
      // Copied as a C string, so the text ends at its first NUL.
      return Value(std::string(text ? text.get() : ""));
    }
    case PLIST_UINT:
      return Value(ConvertInteger(node));
    case PLIST_REAL: {
      double d = 0;
      plist_get_real_val(node, &d);
      return Value(d);
    }
    case PLIST_BOOLEAN: {
      uint8_t b = 0;
      plist_get_bool_val(node, &b);
      return Value(b != 0);
    }
    case PLIST_DATA: {
      char* raw = nullptr;
      uint64_t len = 0;
      plist_get_data_val(node, &raw, &len);
      MallocText bytes(raw);
      // Data is copied by length, unlike text, so NUL bytes inside it survive.
      return Value(Data{std::string(raw ? raw : "", raw ? len : 0)});
    }
    case PLIST_DATE: {
      int32_t sec = 0, usec = 0;
      plist_get_date_val(node, &sec, &usec);
      // Dividing by a double keeps the fraction: 10 seconds and 500000 microseconds give 10.5.
      return Value(Date{sec + usec / 1e6});
    }
    case PLIST_UID: {
      // Keyed archives spell a UID this way in XML, so keep that shape.
      uint64_t uid = 0;
      plist_get_uid_val(node, &uid);
      Dict d;
      d.emplace("CF$UID", Value(Integer::Unsigned(uid)));
      return Value(std::move(d));
    }
    default:
      return Error("property list holds a value of unknown type");
  }
}

// Takes ownership of the root. Null is how a failed libplist parse shows up here.
Result<Value> ConvertRoot(plist_t root) {
  if (root == nullptr) return Error("not a binary property list");
  PlistPtr owner(root);
  return Convert(root, 1);
}

}  // namespace

Result<Value> ReadBinary(std::string_view bytes) {
  if (bytes.size() > kMaxBytes) return Error("binary property list is too large");
  std::string why;
  if (!BinaryWithinBounds(bytes, kMaxDepth, kMaxNodes, &why)) return Error(why);
  plist_t root = nullptr;
  // The size check above keeps the length within 32 bits, so this cast cannot cut it short.
  plist_from_bin(bytes.data(), static_cast<uint32_t>(bytes.size()), &root);
  return ConvertRoot(root);
}

Result<Value> Read(std::string_view bytes) {
  if (bytes.size() > kMaxBytes) return Error("property list is too large");
  // Once the prefix matches there is no fallback: a damaged binary file reports its own error.
  if (bytes.starts_with("bplist")) return ReadBinary(bytes);
  auto xml = ReadXML(bytes);
  if (xml) return xml;
  auto text = ReadOpenStep(bytes);
  if (text) return text;
  // Neither reader can tell which form was meant, so both reasons are given.
  return Error("not a property list (" + xml.error().text() + "; " + text.error().text() + ")");
}

}  // namespace corvane::plist
