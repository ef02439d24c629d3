/*
 * Builds the XML text of a property list by walking its value tree. WriteDocument puts the fixed
 * header and the plist element around the root, AppendXMLElement picks the markup from each
 * value's type, and containers come back to it for their children. The append functions add to the
 * end of one string owned by WriteDocument or an outside caller, so output order is call order.
 * Keys and string values pass through AppendEscaped; numbers and dates do not.
 */
#include "plist/xml_writer.h"

#include "base/utf8.h"

#include <cmath>
#include <cstdint>

namespace corvane::plist {

namespace {

constexpr std::string_view kPrologue =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
    "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n";
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Length of the well-formed UTF-8 sequence at s[i] holding an XML 1.0
// character, or 0 when the bytes there are not one.
size_t ValidXMLCharAt(std::string_view s, size_t i) {
  uint32_t cp = 0;
  size_t len = DecodeUtf8(s, i, &cp);
  // The gaps leave out the surrogates (0xD800 to 0xDFFF), 0xFFFE and 0xFFFF. The last range needs
  // no upper bound, because well-formed UTF-8 ends at 0x10FFFF.
  bool allowed = cp == 0x9 || cp == 0xA || cp == 0xD || (cp >= 0x20 && cp <= 0xD7FF) ||
                 (cp >= 0xE000 && cp <= 0xFFFD) || cp >= 0x10000;
  return len != 0 && allowed ? len : 0;
}

// Printable ASCII other than the three markup characters goes out as it is.
bool PlainByte(unsigned char c) { return c >= 0x20 && c < 0x80 && c != '&' && c != '<' && c != '>'; }

void AppendEscaped(std::string_view s, std::string* out) {
  size_t i = 0;
  while (i < s.size()) {
    size_t run = i;
    while (run < s.size() && PlainByte(static_cast<unsigned char>(s[run]))) ++run;
    // Plain bytes are copied as one run, so only the byte that stopped the run needs a decision
    // below.
    out->append(s.substr(i, run - i));
    i = run;
    if (i == s.size()) break;
    // In these cases `continue` restarts the outer loop, while `break` only leaves the switch and
    // goes on to the UTF-8 check.
    switch (s[i]) {
      case '&': out->append("&amp;"); ++i; continue;
      case '<': out->append("&lt;"); ++i; continue;
      case '>': out->append("&gt;"); ++i; continue;
      case '\t': out->append("&#x9;"); ++i; continue;
      case '\n': out->append("&#xA;"); ++i; continue;
      // An XML parser turns a raw carriage return into a line feed, so only the reference brings
      // it back unchanged.
      case '\r': out->append("&#xD;"); ++i; continue;
      default: break;
    }
    size_t len = ValidXMLCharAt(s, i);
    if (len == 0) {
      out->append(kReplacement);
      // Skips one byte only, so a valid character right after a bad byte survives; C0 AF gives two
      // replacements.
      ++i;
    } else {
      out->append(s.substr(i, len));
      i += len;
    }
  }
}

void AppendBase64(const std::string& bytes, std::string* out) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  size_t i = 0;
  // Going through uint8_t stops a signed char such as 0xFF from sign-extending over the
  // neighbouring bytes in `n`.
  auto at = [&](size_t k) { return static_cast<uint32_t>(static_cast<uint8_t>(bytes[k])); };
  for (; i + 3 <= bytes.size(); i += 3) {
    uint32_t n = (at(i) << 16) | (at(i + 1) << 8) | at(i + 2);
    for (int shift = 18; shift >= 0; shift -= 6) out->push_back(kAlphabet[(n >> shift) & 0x3F]);
  }
  size_t rest = bytes.size() - i;
  // Without this return, empty data or a length divisible by three would gain a stray "AA==".
  if (rest == 0) return;
  // One or two bytes are left, placed as if zeros followed. A lone FF gives indexes 63 and 48, so
  // "/w==".
  uint32_t n = at(i) << 16 | (rest == 2 ? at(i + 1) << 8 : 0);
  out->push_back(kAlphabet[(n >> 18) & 0x3F]);
  out->push_back(kAlphabet[(n >> 12) & 0x3F]);
  out->push_back(rest == 2 ? kAlphabet[(n >> 6) & 0x3F] : '=');
  out->push_back('=');
}

// The body goes in unescaped, so it must hold no markup characters.
void AppendSimple(std::string_view tag, std::string_view body, std::string* out) {
  out->push_back('<');
  out->append(tag);
  out->push_back('>');
  out->append(body);
  out->append("</");
  out->append(tag);
  out->push_back('>');
}

std::string RealText(double d) {
  if (std::isnan(d)) return "nan";
  if (std::isinf(d)) return d > 0 ? "+infinity" : "-infinity";
  return FormatReal(d);
}

}  // namespace

void AppendArray(const Array& a, std::string* out) {
  out->append("<array>");
  for (const Value& child : a) AppendXMLElement(child, out);
  out->append("</array>");
}

void AppendXMLElement(const Value& v, std::string* out) {
  // There is no default: a type without a case here would write nothing.
  switch (v.type()) {
    case Type::kDict:
      out->append("<dict>");
      for (const auto& [key, child] : *v.dict()) {
        out->append("<key>");
        AppendEscaped(key, out);
        out->append("</key>");
        AppendXMLElement(child, out);
      }
      out->append("</dict>");
      return;
    case Type::kArray:
      AppendArray(*v.array(), out);
      return;
    case Type::kString:
      out->append("<string>");
      AppendEscaped(*v.string(), out);
      out->append("</string>");
      return;
    case Type::kInteger:
      AppendSimple("integer", v.integer()->ToString(), out);
      return;
    case Type::kReal:
      AppendSimple("real", RealText(*v.real()), out);
      return;
    case Type::kBool:
      out->append(*v.boolean() ? "<true/>" : "<false/>");
      return;
    case Type::kData:
      out->append("<data>");
      AppendBase64(v.data()->bytes, out);
      out->append("</data>");
      return;
    case Type::kDate:
      AppendSimple("date", v.date()->ToISO8601(), out);
      return;
  }
}

namespace {

template <class Root, class Append>
std::string WriteDocument(const Root& root, Append append) {
  std::string out;
  out.reserve(4096);
  out.append(kPrologue);
  out.append("<plist version=\"1.0\">");
  append(root, &out);
  out.append("</plist>");
  return out;
}

}  // namespace

std::string WriteXML(const Value& root) { return WriteDocument(root, AppendXMLElement); }

std::string WriteXML(const Array& root) { return WriteDocument(root, AppendArray); }

}  // namespace corvane::plist
