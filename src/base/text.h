// Small text helpers shared by the routes.
#pragma once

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

// Whether `text` holds an ASCII control character (NUL, a line break, an
// escape...): names that are drawn in a terminal or written into a file
// must not.
inline bool HasControlCharacter(std::string_view text) {
  for (char c : text) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return true;
  }
  return false;
}

}  // namespace corvane
