// Reader for the text (OpenStep) property-list form, which libplist 2.2.0
// cannot read.
//
// Accepts: dictionaries `{ key = value; ... }`, arrays `( a, b, )`, quoted
// and unquoted strings, hex data `<0fbd 7a>`, `//` and `/* */` comments, and
// the GNUstep typed forms `<*I12>`, `<*R1.5>`, `<*BY>`, `<*BN>` and
// `<*D2001-01-01 00:00:00 +0000>`. Unquoted and quoted scalars are text, as
// on the phone. A top-level run of `key = value;` pairs without braces (the
// strings-file form) reads as a dictionary, so empty text reads as an empty
// dictionary. Bounded: nesting deeper than kMaxDepth is refused, so hostile
// input cannot exhaust the stack.
//
// On failure returns a technical error text (the layout reader turns it into
// a sentence for the user).
#pragma once

#include <string_view>

#include "base/error.h"
#include "plist/value.h"

namespace corvane::plist {

inline constexpr int kMaxDepth = 512;

Result<Value> ReadOpenStep(std::string_view text);

}  // namespace corvane::plist
