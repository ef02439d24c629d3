// Small text helpers shared by the routes and the command line.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

namespace corvane {

// `text` without the ASCII white space at either end.
inline std::string TrimSpace(std::string_view text) {
  constexpr std::string_view kSpace = " \t\n\r\f\v";
  size_t first = text.find_first_not_of(kSpace);
  if (first == std::string_view::npos) return "";
  return std::string(text.substr(first, text.find_last_not_of(kSpace) - first + 1));
}

// `text` with the ASCII letters A-Z lowered and every other byte as it is.
inline std::string LowerASCII(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

// Whether `text` holds a control character (C0 such as NUL, a line break
// or an escape; DEL; or C1, U+0080 to U+009F, which some terminals obey
// too): names that are drawn in a terminal or written into a file must not.
bool HasControlCharacter(std::string_view text);

// How many characters `text` holds: code points, each byte that is not
// well-formed UTF-8 counted as one.
size_t CharacterCount(std::string_view text);

// `text` without its control characters (as HasControlCharacter counts
// them) and cut after `max` characters, never inside one.
std::string CleanName(std::string_view text, size_t max);

// `text` fit to print on a terminal: every control character (C0, DEL,
// and C1, which some terminals obey too) and every byte that is not
// well-formed UTF-8 written as an escape ("\n", "\t", "\x1b",
// "\u009b"), so a name from a phone or a file cannot start a line of its
// own or send the terminal a command. Other text stays as it is.
std::string ShowControls(std::string_view text);

// `when` as ISO 8601 UTC text in whole seconds ("2006-01-02T15:04:05Z"),
// which sorts as the times do.
std::string UTCText(std::chrono::system_clock::time_point when);

// A 64-bit hash of `bytes` (FNV-1a) as 16 lowercase hexadecimal digits:
// a short version that changes with the content, for addresses a browser
// may keep. Not for anything that must resist a chosen collision.
std::string ShortHash(std::string_view bytes);

// `bytes` in standard base64 with padding (RFC 4648), as a data address
// or a JSON string carries binary.
std::string Base64(std::string_view bytes);

}  // namespace corvane
