/*
 * Turns a json tree into text by recursion, appending every piece to one output string. Append
 * picks the form of a value by its type and leaves numbers, strings and line breaks to small
 * helpers, so compact and indented layouts share one path. Text that is already encoded travels in
 * the same tree as binary data with its own subtype and is copied out untouched. A separate scan
 * measures bracket depth without parsing.
 */
#include "base/json.h"

#include "base/utf8.h"

#include <charconv>
#include <cmath>
#include <cstdint>

namespace corvane {

namespace {

// The binary subtype that marks a RawJSON piece.
constexpr std::uint8_t kRawSubtype = 0x52;

// Writes the shortest digits that read back to the same double, which fit the buffer with room to
// spare. A whole value such as 4.0 comes out as 4 and gets .0 added, so a reader still sees a
// float; 1e+20 already has its e and stays as it is.
void AppendNumber(double d, std::string* out) {
  if (!std::isfinite(d)) {
    out->append("null");
    return;
  }
  char buf[32];
  auto res = std::to_chars(buf, buf + sizeof buf, d);
  std::string_view text(buf, static_cast<size_t>(res.ptr - buf));
  out->append(text);
  if (text.find_first_of(".e") == std::string_view::npos) out->append(".0");
}

// A negative indent means compact output, so nothing is written. Indent 2 at depth 3 gives a line
// break and six spaces.
void Newline(int indent, int depth, std::string* out) {
  if (indent < 0) return;
  out->push_back('\n');
  out->append(static_cast<size_t>(indent * depth), ' ');
}

template <class Json>
void Append(const Json& v, int indent, int depth, std::string* out) {
  using T = nlohmann::detail::value_t;
  switch (v.type()) {
    case T::boolean: out->append(v.template get<bool>() ? "true" : "false"); return;
    case T::number_integer: out->append(std::to_string(v.template get<int64_t>())); return;
    case T::number_unsigned: out->append(std::to_string(v.template get<uint64_t>())); return;
    case T::number_float: AppendNumber(v.template get<double>(), out); return;
    case T::string: AppendJSONString(v.template get_ref<const std::string&>(), out); return;
    case T::array: {
      if (v.empty()) return out->append("[]"), void();
      out->push_back('[');
      bool first = true;
      for (const Json& child : v) {
        if (!first) out->push_back(',');
        first = false;
        Newline(indent, depth + 1, out);
        Append(child, indent, depth + 1, out);
      }
      Newline(indent, depth, out);
      out->push_back(']');
      return;
    }
    case T::object: {
      if (v.empty()) return out->append("{}"), void();
      out->push_back('{');
      bool first = true;
      for (auto it = v.begin(); it != v.end(); ++it) {
        if (!first) out->push_back(',');
        first = false;
        Newline(indent, depth + 1, out);
        AppendJSONString(it.key(), out);
        out->append(indent < 0 ? ":" : ": ");
        Append(it.value(), indent, depth + 1, out);
      }
      Newline(indent, depth, out);
      out->push_back('}');
      return;
    }
    case T::binary: {
      const auto& bytes = v.get_binary();
      // The copy is neither checked nor re-indented, so a raw piece must be complete JSON by
      // itself. Other binary data becomes null.
      if (bytes.has_subtype() && bytes.subtype() == kRawSubtype) {
        out->append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        return;
      }
      out->append("null");
      return;
    }
    default: out->append("null"); return;
  }
}

}  // namespace

nlohmann::json RawJSON(std::string_view text) {
  // The container and subtype apart: a binary_t passed whole would bind to
  // the container overload and lose its subtype.
  return nlohmann::json::binary(std::vector<std::uint8_t>(text.begin(), text.end()), kRawSubtype);
}

// One malformed raw piece spoils the whole document: the result is then a discarded value.
nlohmann::json ExpandRaw(nlohmann::json value) {
  // Through the text, as the answer leaves: the raw pieces become trees.
  return ParseJSON(EncodeJSON(value));
}

void AppendJSONString(std::string_view s, std::string* out) {
  static constexpr char kHex[] = "0123456789abcdef";
  out->push_back('"');
  size_t i = 0;
  while (i < s.size()) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c >= 0x80) {
      uint32_t code = 0;
      // A zero length means no valid sequence starts here; stepping a single byte then gives each
      // bad byte its own U+FFFD.
      size_t len = DecodeUtf8(s, i, &code);
      out->append(len == 0 ? std::string_view("\xEF\xBF\xBD") : s.substr(i, len));
      i += len == 0 ? 1 : len;
      continue;
    }
    ++i;
    switch (c) {
      case '"': out->append("\\\""); continue;
      case '\\': out->append("\\\\"); continue;
      case '\n': out->append("\\n"); continue;
      case '\r': out->append("\\r"); continue;
      case '\t': out->append("\\t"); continue;
      case '\b': out->append("\\b"); continue;
      case '\f': out->append("\\f"); continue;
      default: break;
    }
    if (c < 0x20 || c == '<' || c == '>' || c == '&') {
      out->append("\\u00");
      out->push_back(kHex[c >> 4]);
      out->push_back(kHex[c & 0x0F]);
    } else {
      out->push_back(static_cast<char>(c));
    }
  }
  out->push_back('"');
}

std::string EncodeJSON(const nlohmann::json& value, int indent) {
  std::string out;
  out.reserve(4096);
  Append(value, indent, 0, &out);
  return out;
}

std::string EncodeJSON(const nlohmann::ordered_json& value, int indent) {
  std::string out;
  Append(value, indent, 0, &out);
  return out;
}

// Counts open brackets outside strings and stops at the first one too deep: [[1]] with depth 1
// fails at the second bracket. It does not judge whether the text is JSON.
bool NestingAtMost(std::string_view text, int depth) {
  int level = 0;
  bool in_string = false;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (in_string) {
      // Steps over the escaped character, so an escaped quote does not end the string and brackets
      // after it stay uncounted.
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++level > depth) return false;
    } else if (c == ']' || c == '}') {
      --level;
    }
  }
  return true;
}

}  // namespace corvane
