// Putting the phone back as it was before an apply.
//
// Every apply saves the phone's layout as a pre-apply backup before it
// writes. When the phone then did not do what was asked, getting back
// should not mean finding that backup among the others: a put-back stages
// the last apply's own backup in the editor (one undo step, like opening
// any backup), and the usual review and apply write it, with a backup of
// their own first. The session remembers what was staged, so the apply
// that writes exactly it can say how closely the phone now matches what
// it had before.
//
// Pure functions here; the staging itself is Studio::PutBack and
// Studio::StagePutBack (put_back.cpp), which read the backup file outside
// the session lock.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "model/items.h"

namespace corvane::server {

// Whether an apply's result offers to put the phone back: it wrote, after
// saving a backup, and the phone's layout changed; a put-back's own result
// does not offer to undo itself.
bool OffersPutBack(const nlohmann::json& result);

// `message` for an apply that wrote a put-back, by its `confidence`:
// how closely the read-back `back` matches `before`, the layout the phone
// had before the apply being put back. Empty for a confidence it does not
// word (a rejected write keeps its error).
std::string PutBackMessage(const std::string& confidence, const model::Layout& before, const model::Layout& back);

}  // namespace corvane::server
