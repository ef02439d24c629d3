// Copies and fresh identifiers.
//
// Values already copy deeply (see plist/value.h); DeepCopy names the intent
// at call sites that keep a snapshot. CloneWidget gives a widget or stack
// fresh identifiers so the copy and the original can live side by side.
#pragma once

#include <string>

#include "model/items.h"

namespace corvane::model {

inline Value DeepCopy(const Value& v) { return v; }
inline Layout DeepCopy(const Layout& layout) { return layout; }

// A random version-4 UUID in upper-case hexadecimal, 8-4-4-4-12.
std::string NewUUID();

Value CloneWidget(const Value& item);

}  // namespace corvane::model
