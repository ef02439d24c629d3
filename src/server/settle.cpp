/*
 * Reads a layout back until it holds still, then puts what happened into words. SettleReadBack
 * carries the latest good read in `out.back` from one turn to the next, and SettlingSentence picks
 * its wording from the flags and read count it leaves.
 */
#include "server/settle.h"

#include <utility>

#include "model/compare.h"
#include "server/app_places.h"

namespace corvane::server {

Result<Settled> SettleReadBack(const ReadFn& read, const model::Layout& sent, bool settle,
                               const SettleTiming& timing, const SleepFn& sleep) {
  Settled out;
  out.back = TRY(read());
  std::optional<model::Layout> matched;  // the read that matched, when the phone moved on from it
  bool stable = false;                   // the last two reads agree
  for (int extra = 0; settle && extra < timing.extra_reads; ++extra) {
    const bool matches = model::SameLayout(out.back, sent);
    // Two equal reads that differ from the sent layout end nothing while no change has been seen,
    // as the import may not have begun.
    if (stable && (matches || out.moved)) break;
    sleep(matches ? timing.confirm : timing.interval);
    Result<model::Layout> again = read();
    if (!again) break;
    ++out.reads;
    stable = model::SameLayout(*again, out.back);
    if (!stable) {
      out.moved = true;
      if (matches) matched = std::move(out.back);
    }
    out.back = std::move(*again);
  }
  // A phone that strays and then comes back to the sent layout is not reported as having moved on
  // from it.
  if (matched && !model::SameLayout(out.back, sent)) {
    out.matched_then_moved = true;
    out.moved_apps = AppsMovedOrNew(*matched, out.back);
  }
  return out;
}

std::string SettlingSentence(const Settled& settled, const NameTable& names) {
  if (!settled.moved) return "";
  if (settled.matched_then_moved && !settled.moved_apps.empty()) {
    bool one = settled.moved_apps.size() == 1;
    return std::string("Your iPhone showed your layout at first, then moved ") + (one ? "this app" : "these apps") +
           " on its own: " + namesOf(settled.moved_apps, 12, names) + ".";
  }
  return "Your iPhone was still arranging its Home Screen after the write, so Corvane read it " +
         std::to_string(settled.reads) + " times and judged the layout it settled on.";
}

}  // namespace corvane::server
