// prefs.json: the one place the preferences meet JSON.
//
// The file holds "onboarded" always, then "ui" (keys sorted) and "pinned"
// when they are not empty, indented by two blanks, with no line break at
// the end. Decoding is forgiving: text that is not a JSON object gives the
// empty record, and a field (or a map entry or list element) of the wrong
// type is skipped while the rest is kept, so a hand-edited file never costs
// the user every setting.
//
// Thread-safe: no shared state.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "store/store.h"

namespace corvane::store {

// The pinned list holds at most this many bundle ids.
inline constexpr size_t kMaxPinned = 200;

std::string EncodePrefs(const Prefs& prefs);
// The record in `text`; nothing when `text` is not a JSON object (the
// store then sets the file aside as damaged).
std::optional<Prefs> ParsePrefs(std::string_view text);
// The same, with the empty record for text that is not a JSON object.
Prefs DecodePrefs(std::string_view text);

}  // namespace corvane::store
