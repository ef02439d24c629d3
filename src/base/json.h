// The one way JSON leaves the program.
//
// Keys come out in the order of the json type given (nlohmann::json keeps
// them sorted; ordered_json keeps insertion order, for files with a fixed
// field order). "<", ">" and "&" are written as \u003c, \u003e and \u0026,
// so JSON placed in a page can never close a tag or start an entity; text
// that is not valid UTF-8 is written with U+FFFD in place of each bad byte
// instead of failing. Numbers that JSON cannot carry (NaN, infinities) are
// written as null. With an indent, the layout is nlohmann's: "key": value,
// one member per line, empty containers as [] and {}.
//
// The writer is our own rather than nlohmann's dump: the state view is
// encoded on every request, and this one is several times faster.
// Parsing never throws: use ParseJSON.
//
// Thread-safe: no shared state.
#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>

namespace corvane {

std::string EncodeJSON(const nlohmann::json& value, int indent = -1);
std::string EncodeJSON(const nlohmann::ordered_json& value, int indent = -1);

// Appends `text` as a JSON string literal, escaped as above.
void AppendJSONString(std::string_view text, std::string* out);

// Whether the arrays and objects of JSON `text` nest at most `depth`
// deep. Parsing is iterative but copying, comparing and encoding a value
// recurse: text from outside (a service's reply, a file) is checked
// before it is parsed.
bool NestingAtMost(std::string_view text, int depth);

// A piece of JSON text already encoded (the state view, written straight
// to text), carried inside a json value and written verbatim by
// EncodeJSON. Anything else that reads the value sees binary data; use
// ExpandRaw to turn every such piece back into a tree.
nlohmann::json RawJSON(std::string_view text);
// `value` with every RawJSON piece in it parsed.
nlohmann::json ExpandRaw(nlohmann::json value);

// Parses `text`; a discarded value (is_discarded()) when it is not JSON.
inline nlohmann::json ParseJSON(std::string_view text) {
  return nlohmann::json::parse(text, nullptr, false);
}

}  // namespace corvane
