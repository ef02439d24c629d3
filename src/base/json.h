// The one way JSON leaves the program.
//
// Keys come out in the order of the json type given (nlohmann::json keeps
// them sorted; ordered_json keeps insertion order, for files with a fixed
// field order). "<", ">" and "&" are written as \u003c, \u003e and \u0026,
// so JSON placed in a page can never close a tag or start an entity; text
// that is not valid UTF-8 is written with U+FFFD instead of throwing.
// Parsing never throws either: use ParseJSON.
//
// Thread-safe: no shared state.
#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>

namespace corvane {

// Replaces <, > and & with their \u escapes. Safe on encoded JSON only: in
// JSON text those characters can appear inside strings alone.
std::string EscapeHTMLInJSON(std::string encoded);

template <class Json>
std::string EncodeJSON(const Json& value, int indent = -1) {
  return EscapeHTMLInJSON(value.dump(indent, ' ', false, Json::error_handler_t::replace));
}

// Parses `text`; a discarded value (is_discarded()) when it is not JSON.
inline nlohmann::json ParseJSON(std::string_view text) {
  return nlohmann::json::parse(text, nullptr, false);
}

}  // namespace corvane
