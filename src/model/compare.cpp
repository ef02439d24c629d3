/*
 * Answers whether two layouts count as the same by turning both sides into text. SameLayout goes
 * list by list, tries plain equality first, and only on a difference builds a Skeleton of both
 * values and encodes them with canon. AppendCanon encodes recursively and gives up on a real that
 * is not finite, whereupon canon drops the partial text and uses TextForm.
 */
#include "model/compare.h"

#include <array>
#include <cmath>
#include <cstdio>

#include "plist/xml_writer.h"

namespace corvane::model {

namespace {

// Dropped only from dictionaries without an identity key; one that has such a key is reduced to
// its identity and loses its other keys, iconLists apart, anyway.
constexpr std::array<std::string_view, 4> kIgnoredKeys = {"iconModDate", "bundleVersion",
                                                          "listMetadata", "iconType"};
bool Ignored(std::string_view key) {
  for (std::string_view k : kIgnoredKeys) {
    if (k == key) return true;
  }
  return false;
}

void AppendJSONString(std::string_view s, std::string* out) {
  out->push_back('"');
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      out->push_back('\\');
      out->push_back(static_cast<char>(c));
    } else if (c < 0x20) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", c);
      out->append(buf);
    } else {
      out->push_back(static_cast<char>(c));
    }
  }
  out->push_back('"');
}

// Returns false when the value holds something JSON cannot encode.
bool AppendCanon(const Value& v, std::string* out) {
  switch (v.type()) {
    case plist::Type::kDict: {
      out->push_back('{');
      bool first = true;
      for (const auto& [key, child] : *v.dict()) {
        if (!first) out->push_back(',');
        first = false;
        AppendJSONString(key, out);
        out->push_back(':');
        if (!AppendCanon(child, out)) return false;
      }
      out->push_back('}');
      return true;
    }
    case plist::Type::kArray: {
      out->push_back('[');
      bool first = true;
      for (const Value& child : *v.array()) {
        if (!first) out->push_back(',');
        first = false;
        if (!AppendCanon(child, out)) return false;
      }
      out->push_back(']');
      return true;
    }
    case plist::Type::kReal:
      // The false travels up through the enclosing arrays and dictionaries and leaves `out` half
      // written, so a caller must not use the text after a failure.
      if (!std::isfinite(*v.real())) return false;
      out->append(plist::FormatReal(*v.real()));
      return true;
    case plist::Type::kInteger:
    case plist::Type::kBool:
      out->append(TextForm(v));
      return true;
    case plist::Type::kString:
    case plist::Type::kDate:
      AppendJSONString(TextForm(v), out);
      return true;
    case plist::Type::kData: {
      // Encoded as base64 text so bytes and text with the same content differ.
      std::string element;
      plist::AppendXMLElement(v, &element);
      AppendJSONString(element, out);
      return true;
    }
  }
  return false;
}

}  // namespace

Value Skeleton(const Value& v) {
  if (const plist::Dict* d = v.dict()) {
    if (HasIdentityKey(v)) {
      const Value* lists = v.Find("iconLists");
      // An item with an id and contents becomes the pair [id, lists]; an empty or non-array
      // iconLists counts as no contents and leaves the bare id.
      if (lists != nullptr && lists->array() != nullptr && !lists->array()->empty()) {
        return Value(plist::Array{Value(Identity(v)), Skeleton(*lists)});
      }
      return Value(Identity(v));
    }
    plist::Dict out;
    for (const auto& [key, child] : *d) {
      if (!Ignored(key)) out.emplace_hint(out.end(), key, Skeleton(child));
    }
    return Value(std::move(out));
  }
  if (const plist::Array* a = v.array()) {
    plist::Array out;
    out.reserve(a->size());
    for (const Value& child : *a) out.push_back(Skeleton(child));
    return Value(std::move(out));
  }
  return v;
}

std::string canon(const Value& v) {
  std::string out;
  // One such real switches the whole value to TextForm, not just the number, so strings elsewhere
  // in it lose their quotes too.
  if (!AppendCanon(v, &out)) return TextForm(v);
  return out;
}

bool SameLayout(const Value& a, const Value& b) {
  // Identical trees have identical skeletons; most lists of an edited
  // layout are untouched, and this check allocates nothing.
  if (a == b) return true;
  return canon(Skeleton(a)) == canon(Skeleton(b));
}

bool SameLayout(const Layout& a, const Layout& b) {
  // Checked first because the loop indexes `b` by the length of `a`.
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (!SameLayout(a[i], b[i])) return false;
  }
  return true;
}

}  // namespace corvane::model
