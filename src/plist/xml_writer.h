// The compact XML writer: the one form Corvane writes property lists in,
// for layout files and for messages to the phone.
//
// Output: the XML declaration line and the property-list document-type
// line, each ended by "\n", then the whole <plist> element on one line with
// no indentation and no final line break. Dictionary keys come in ascending
// byte order; empty text is <string></string>; dates are written in whole
// seconds. Text is escaped so the document stays on one line and stays
// well-formed: line breaks and tabs become character references, and bytes
// that XML 1.0 cannot carry (invalid UTF-8, control characters) become
// U+FFFD, as a strict reader would otherwise refuse the whole file.
//
// Thread-safe: no shared state.
#pragma once

#include <string>

#include "plist/value.h"

namespace corvane::plist {

std::string WriteXML(const Value& root);
// The same for a root array held outside a Value, without copying it.
std::string WriteXML(const Array& root);

// Appends just the element for `v` (no declaration lines).
void AppendXMLElement(const Value& v, std::string* out);
void AppendArray(const Array& a, std::string* out);

}  // namespace corvane::plist
