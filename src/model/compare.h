// Comparing layouts the way the phone sees them.
//
// Two layouts are the same when their skeletons encode to the same canonical
// text. A skeleton keeps only an app's identity, so bookkeeping keys such as
// an icon's modification date never count as a change, while folders,
// widgets and other items are compared key by key (minus the bookkeeping
// keys), which makes a rename, a reordered folder or a resized widget count.
//
// Pure functions; thread-safe on trees nobody is changing.
#pragma once

#include <string>

#include "model/items.h"

namespace corvane::model {

Value Skeleton(const Value& v);
// JSON with dictionary keys in sorted order; a value JSON cannot carry (a
// real that is not a number) falls back to its default text form.
std::string canon(const Value& v);
bool SameLayout(const Value& a, const Value& b);
bool SameLayout(const Layout& a, const Layout& b);

}  // namespace corvane::model
