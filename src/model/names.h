// Readable names derived from bundle identifiers.
//
// Used wherever only an identifier is known: an app the phone did not name,
// an offline layout, a widget whose app is unknown. All functions are pure,
// never fail and are safe to call from any thread; their tables are built
// once and never change.
//
// Case-insensitive comparisons against the built-in tables (app table, stop
// words, suffixes) fold ASCII letters only: every table entry is ASCII, and
// full Unicode folding would let look-alikes such as the Kelvin sign match
// "k". Only the capitalisation of words follows Unicode rules.
#pragma once

#include <string>
#include <string_view>

#include "plist/value.h"

namespace corvane::model {

// The name of one of the phone's built-in apps, matched on the identifier
// or its longest dot-separated prefix in the table; empty when none matches.
std::string AppleName(std::string_view bundle);

// A readable name for any identifier: the built-in name, the identifier
// itself when it already holds a blank, else the cleaned last part that
// carries a name, else "App". Empty only for an empty identifier.
std::string AppName(std::string_view bundle);

// One dot-separated part cleaned into words ("photoEditor" gives
// "Photo Editor"); empty when the part is a stop word, hexadecimal-like or
// nothing but separators.
std::string prettyPart(std::string_view part);

// True for text longer than 7 bytes made only of hexadecimal digits and
// "-", the shape of generated identifiers.
bool isHexish(std::string_view text);

// The name of the app providing `widget`, or "Widget" when it has none
// better than the generic "App".
std::string WidgetLabel(const plist::Value& widget);

}  // namespace corvane::model
