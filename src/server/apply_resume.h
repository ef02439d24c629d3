// Picking up after a write whose read-back failed.
//
// Then the phone may hold the layout the user asked for while the session
// still compares with the layout from before the write. When the phone
// holds exactly the layout Corvane last sent it (store/sent.h), that
// layout is the phone's own: it becomes the session's baseline, and the
// apply either has nothing left to write or goes on from there. Any other
// layout on the phone was made by someone else, and is not adopted.
#pragma once

#include <string>

#include "model/items.h"
#include "server/studio.h"

namespace corvane::server {

enum class Resume {
  kChangedElsewhere,  // the phone holds neither the baseline nor the last layout sent
  kAlreadyThere,      // adopted, and the working layout is that layout
  kGoOn,              // adopted; the working layout still differs from it
};

// Compares `on_phone` with the last layout sent to `udid` and, when they
// are the same, stores it as the session's baseline (taking `mu`; call
// without it) and advances `rev`. Needs no phone.
Resume AdoptLastSent(Studio& studio, const std::string& udid, const model::Layout& on_phone,
                     const model::Layout& working);

// The answer of an apply that found the phone already holding the working
// layout; stored as the session's last apply result.
nlohmann::json AlreadyThere(Studio& studio);

}  // namespace corvane::server
