// UTF-8 in both directions, for the readers and writers that must pass
// text through exactly and replace what is not well-formed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace corvane {

// Appends the UTF-8 bytes of `code` (at most U+10FFFF).
void AppendUtf8(uint32_t code, std::string* out);

// The length (1 to 4) of the well-formed UTF-8 sequence at text[i], with
// its code point in *code; 0 when the bytes there are not one (a stray or
// cut-off continuation, an overlong form, a surrogate, or past U+10FFFF).
size_t DecodeUtf8(std::string_view text, size_t i, uint32_t* code);

// `text` in lower case for sorting by name: ASCII, Latin-1, Latin
// Extended-A, Greek and Cyrillic capitals are lowered; other letters and
// bytes that are not well-formed UTF-8 pass through unchanged.
std::string LowerText(std::string_view text);

}  // namespace corvane
