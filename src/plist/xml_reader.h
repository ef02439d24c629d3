// A direct reader for the XML property-list form: one pass over the bytes
// that builds our tree as it goes, with no libplist tree in between.
//
// Accepts an optional UTF-8 byte-order mark, the XML declaration, a
// document-type declaration (an internal subset is skipped, never
// interpreted), comments and processing instructions between elements, and
// a root <plist> element holding one value, or a bare value with no <plist>
// around it. Text may use the five predefined entities, character
// references and CDATA sections; any other entity is refused, so nothing
// outside the input is ever consulted. Whitespace inside <string> and <key>
// is kept as written and bytes that are not valid UTF-8 pass through
// unchanged; whitespace around numbers and dates is trimmed. Negative
// integers are signed, integers above INT64_MAX unsigned; fractional
// seconds of a date are dropped.
//
// Bounded like the other readers: inputs over kMaxBytes and nesting deeper
// than kMaxDepth are refused, and recursion never goes deeper than that.
// Failures carry a technical text naming the byte offset, and never repeat
// text from the input.
//
// Thread-safe: no shared state.
#pragma once

#include <string_view>

#include "base/error.h"
#include "plist/value.h"

namespace corvane::plist {

Result<Value> ReadXML(std::string_view bytes);

}  // namespace corvane::plist
