// Web clips: Home Screen entries that open a web address. Corvane moves
// one as a whole, every key and value kept as read, since the phone has no
// App Library copy to fall back on. Pure; nothing here locks.
#pragma once

#include "model/items.h"

namespace corvane::model {

// A dictionary with a webClipURL that is not a folder.
inline bool IsWebClip(const Value& item) { return item.is_dict() && !IsFolder(item) && item.Has("webClipURL"); }

}  // namespace corvane::model
