/*
 * Converts between code points and UTF-8 bytes, and lowers text on top of that. LowerText decodes
 * one sequence at a time, maps its code point through a fixed set of ranges and encodes the result
 * again. Bytes that do not decode are copied singly, so malformed input survives unchanged.
 */
#include "base/utf8.h"

namespace corvane {

void AppendUtf8(uint32_t code, std::string* out) {
  if (code < 0x80) {
    out->push_back(static_cast<char>(code));
  } else if (code < 0x800) {
    // U+00E9 becomes C3 A9: the top bits give 3, the low six give 0x29.
    out->push_back(static_cast<char>(0xC0 | (code >> 6)));
    out->push_back(static_cast<char>(0x80 | (code & 0x3F)));
  } else if (code < 0x10000) {
    out->push_back(static_cast<char>(0xE0 | (code >> 12)));
    out->push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (code & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xF0 | (code >> 18)));
    out->push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (code & 0x3F)));
  }
}

size_t DecodeUtf8(std::string_view text, size_t i, uint32_t* code) {
  auto byte = [&](size_t k) { return static_cast<uint8_t>(text[k]); };
  uint8_t lead = byte(i);
  if (lead < 0x80) return (*code = lead, 1);
  // The lead byte's high bits give the length; a continuation byte (0x80 to 0xBF) matches none and
  // gives 0.
  size_t length = (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
  if (length == 0 || i + length > text.size()) return 0;
  uint32_t cp = length == 2 ? (lead & 0x1F) : length == 3 ? (lead & 0x0F) : (lead & 0x07);
  for (size_t k = 1; k < length; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (byte(i + k) & 0x3F);
  }
  // Smallest code point for each length, indexed by length. C0 80 decodes to 0, below 0x80, and is
  // refused as overlong.
  static constexpr uint32_t kShortest[] = {0, 0, 0x80, 0x800, 0x10000};
  if (cp < kShortest[length] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  *code = cp;
  return length;
}

namespace {

uint32_t LowerCode(uint32_t c) {
  if (c >= 'A' && c <= 'Z') return c + 0x20;
  // U+00D7 is the multiplication sign, in the middle of the capitals.
  if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return c + 0x20;
  // Latin Extended-A pairs capitals and small letters side by side; the
  // run from U+0139 to U+0148 and from U+0179 to U+017E starts on an odd
  // capital, and U+0130 and U+0138 have no simple pair.
  if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E)) return c % 2 == 1 ? c + 1 : c;
  // Here capitals are even, so the odd-capital runs must be tested first.
  if (c >= 0x100 && c <= 0x177 && c != 0x130 && c != 0x138) return c % 2 == 0 ? c + 1 : c;
  if (c == 0x178) return 0xFF;
  if (c >= 0x391 && c <= 0x3A9 && c != 0x3A2) return c + 0x20;
  if (c >= 0x410 && c <= 0x42F) return c + 0x20;
  if (c >= 0x400 && c <= 0x40F) return c + 0x50;
  return c;
}

}  // namespace

std::string LowerText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    uint32_t code = 0;
    size_t length = DecodeUtf8(text, i, &code);
    if (length == 0) {
      // Advancing a single byte lets the next one be tried as a lead.
      out.push_back(text[i++]);
      continue;
    }
    AppendUtf8(LowerCode(code), &out);
    i += length;
  }
  return out;
}

}  // namespace corvane
