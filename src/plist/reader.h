// Reading property lists in any of their three encodings.
//
// Read tells the encoding from the first bytes: "bplist" means binary;
// otherwise XML is tried and, when the text is not XML, the text (OpenStep)
// form. The binary form is decoded by libplist and converted to our tree
// (libplist keeps integers unsigned, so the conversion restores the sign);
// XML and text have readers of our own (xml_reader.h, openstep.h) that build
// the tree directly.
//
// Hostile input is bounded: inputs over kMaxBytes and nesting deeper than
// kMaxDepth are refused, and binary object graphs that would expand to more
// than kMaxNodes nodes, or that hold text libplist would abort on, are
// refused before libplist sees them. Failures carry a technical text;
// callers that talk to the user put a sentence in front of it.
//
// Thread-safe: no shared state.
#pragma once

#include <cstddef>
#include <string_view>

#include "base/error.h"
#include "plist/openstep.h"
#include "plist/value.h"
#include "plist/xml_reader.h"

namespace corvane::plist {

inline constexpr size_t kMaxBytes = 64u << 20;
inline constexpr size_t kMaxNodes = 4u << 20;

Result<Value> Read(std::string_view bytes);
Result<Value> ReadBinary(std::string_view bytes);

}  // namespace corvane::plist
