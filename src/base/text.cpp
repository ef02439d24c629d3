/*
 * Helpers that inspect, trim and encode text, none of which keeps state between calls. Those that
 * deal with characters walk the input one UTF-8 sequence at a time and step a single byte where
 * decoding fails, so malformed input still ends the loop. The hash and Base64 work on raw bytes
 * and do not care about encoding.
 */
#include "base/text.h"

#include <cstdint>
#include <cstdio>
#include <ctime>

#include "base/utf8.h"

namespace corvane {

namespace {

void AppendEscape(const char* format, unsigned value, std::string* out) {
  char escaped[8];
  std::snprintf(escaped, sizeof escaped, format, value);
  *out += escaped;
}

// Takes a decoded code point, not a byte: 0x82 is a control as a code point but also an ordinary
// middle byte of the euro sign, E2 82 AC.
bool IsControl(uint32_t code) { return code < 0x20 || code == 0x7f || (code >= 0x80 && code <= 0x9f); }

// The length of the character at text[i]: its UTF-8 sequence, or one byte
// that is not UTF-8 (code set to that byte, which is no control).
size_t NextCharacter(std::string_view text, size_t i, uint32_t* code) {
  size_t length = DecodeUtf8(text, i, code);
  if (length > 0) return length;
  *code = 0xfffd;
  return 1;
}

}  // namespace

// A stray byte such as 0x9b does not count here, because NextCharacter reports it as U+FFFD.
bool HasControlCharacter(std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    uint32_t code = 0;
    i += NextCharacter(text, i, &code);
    if (IsControl(code)) return true;
  }
  return false;
}

size_t CharacterCount(std::string_view text) {
  size_t count = 0;
  for (size_t i = 0; i < text.size(); ++count) {
    uint32_t code = 0;
    i += NextCharacter(text, i, &code);
  }
  return count;
}

std::string CleanName(std::string_view text, size_t max) {
  std::string out;
  size_t count = 0;
  uint32_t code = 0;
  // The limit counts characters kept, not bytes or characters read: a, line break, b with a max of
  // 2 gives ab. Whole sequences are copied, so the cut never splits one.
  for (size_t i = 0; i < text.size() && count < max;) {
    size_t length = NextCharacter(text, i, &code);
    if (!IsControl(code)) {
      out.append(text.substr(i, length));
      ++count;
    }
    i += length;
  }
  return out;
}

std::string ShowControls(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    uint32_t code = 0;
    size_t length = DecodeUtf8(text, i, &code);
    if (length == 0) {
      // A byte that is no UTF-8: a terminal in another encoding may take
      // it for a control (0x9b opens a command there), so none goes out raw.
      AppendEscape("\\x%02x", static_cast<unsigned char>(text[i]), &out);
      i += 1;
      continue;
    }
    if (code == '\n') {
      out += "\\n";
    } else if (code == '\r') {
      out += "\\r";
    } else if (code == '\t') {
      out += "\\t";
    } else if (code < 0x20 || code == 0x7f) {
      AppendEscape("\\x%02x", code, &out);
    } else if (code >= 0x80 && code <= 0x9f) {
      AppendEscape("\\u%04x", code, &out);
    } else {
      out.append(text.substr(i, length));
    }
    i += length;
  }
  return out;
}

// This is 64-bit FNV-1a: each byte is mixed in before the multiplication, which wraps on overflow.
// The padding keeps the text at 16 digits. It is no cryptographic hash, so different inputs can be
// made to collide.
std::string ShortHash(std::string_view bytes) {
  uint64_t h = 0xcbf29ce484222325ull;
  for (unsigned char c : bytes) h = (h ^ c) * 0x100000001b3ull;
  char text[24];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(h));
  return text;
}

std::string Base64(std::string_view bytes) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  // Rounds up to whole groups of three: 4 bytes need (4 + 2) / 3 * 4 = 8 characters.
  out.reserve((bytes.size() + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    uint32_t n = static_cast<uint8_t>(bytes[i]) << 16 | static_cast<uint8_t>(bytes[i + 1]) << 8 |
                 static_cast<uint8_t>(bytes[i + 2]);
    out += kAlphabet[n >> 18];
    out += kAlphabet[(n >> 12) & 63];
    out += kAlphabet[(n >> 6) & 63];
    out += kAlphabet[n & 63];
  }
  size_t rest = bytes.size() - i;
  // One or two bytes are left over, and zero bits fill the group. The single byte M (0x4d) gives
  // indexes 19 and 16, so TQ==; two bytes give three letters and one equals sign.
  if (rest > 0) {
    uint32_t n = static_cast<uint8_t>(bytes[i]) << 16;
    if (rest == 2) n |= static_cast<uint8_t>(bytes[i + 1]) << 8;
    out += kAlphabet[n >> 18];
    out += kAlphabet[(n >> 12) & 63];
    out += rest == 2 ? kAlphabet[(n >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

std::string UTCText(std::chrono::system_clock::time_point when) {
  time_t seconds = std::chrono::system_clock::to_time_t(when);
  // The result goes into a local struct, not the shared one gmtime uses, so concurrent calls do
  // not disturb each other.
  struct tm tm {};
  gmtime_r(&seconds, &tm);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return text;
}

}  // namespace corvane
