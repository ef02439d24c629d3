// Reading the layout back after a write until the phone has settled.
//
// SpringBoard may go on adjusting for a few seconds after it takes a
// layout: it can show the old layout for a moment while it imports, and it
// can show exactly what was sent and then bring back apps the layout left
// out or close up pages. So the read-back reads again while the layout
// differs from what was sent (a phone still importing), and after a read
// that matches it pauses and reads once more: the verdict is judged on the
// last read. Once the phone has been seen changing, it is read until two
// reads agree. Every path is bounded by the extra reads allowed.
//
// No locks: runs on copies, without the session lock, like the rest of
// the apply.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "model/items.h"
#include "server/apply_rules.h"

namespace corvane::server {

struct SettleTiming {
  int extra_reads = 3;                         // reads after the first, at most
  std::chrono::milliseconds interval{800};     // between reads of a layout that differs from the one sent
  std::chrono::milliseconds confirm{1500};     // before the read that confirms a match
};

struct Settled {
  model::Layout back;  // the last read: the verdict's
  int reads = 1;
  // The phone's layout changed between two reads.
  bool moved = false;
  // It matched what was sent and then changed again.
  bool matched_then_moved = false;
  // Then: the apps that were elsewhere in the last read than as sent.
  std::vector<std::string> moved_apps;
};

using ReadFn = std::function<Result<model::Layout>()>;
using SleepFn = std::function<void(std::chrono::milliseconds)>;

// Reads until settled. `settle` false reads once (a write the phone
// refused cannot be settling). A failure of the first read is returned; a
// failure of a later one ends the reading, judged on the last good read.
Result<Settled> SettleReadBack(const ReadFn& read, const model::Layout& sent, bool settle,
                               const SettleTiming& timing, const SleepFn& sleep);

// The result's sentence about settling, empty when the phone did not
// change between reads: the apps moved after a match, named, or how many
// reads it took.
std::string SettlingSentence(const Settled& settled, const NameTable& names);

}  // namespace corvane::server
