// How a phone rearranges a layout it is given (-rearrange-writes,
// -rearrange-leave-out): what a client reads back after a write can differ
// from what it wrote.
//
// Pure function; thread-safe for trees nobody changes.
#pragma once

#include <set>
#include <string>

#include "simphone/node.h"

namespace corvane::simphone {

// The layout a phone keeps from `written`: entries that are not
// dictionaries dropped from every list (folder pages included) with the
// gaps closed, entries that are not lists dropped, empty pages dropped (the
// dock stays), at most `max_pages` pages kept, and then, with kAppend,
// every app (items.h) of `installed` that was somewhere in `before` but is
// nowhere in the result appended, in the order of `before`, on a new last
// page; with kKeepOff those apps stay off every page.
enum class LeftOut { kAppend, kKeepOff };
Plist Rearrange(plist_t written, plist_t before, const std::set<std::string>& installed, size_t max_pages,
                LeftOut left_out = LeftOut::kAppend);

// The first half of Rearrange: the same layout with the gaps closed, the
// entries that are not lists and the empty pages dropped and at most
// `max_pages` pages kept, but no app brought back.
Plist CloseUp(plist_t written, size_t max_pages);

}  // namespace corvane::simphone
