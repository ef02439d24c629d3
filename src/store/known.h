// What Corvane last knew of each phone's Home Screen, beside the last
// layout it sent (sent.h): the layout it last read from the phone or read
// back after a write, with when; and the last apply's pre-apply backup, so
// that the apply can be put back later, from the editor or the command line.
//
// One file per phone, sent/<udid>.known.plist, a property-list dictionary
// ("layout", "when", "applyBackup", "applyWhen"), written whole
// (atomic_file.h), readable by its owner alone (0600, in the 0700 folder of
// sent.h). A UDID that could not name a file safely (store::ValidBundle's
// rule) is never recorded. Offline sessions record nothing: they have no
// phone.
//
// Thread-safe as files are: each record is whole; two processes writing
// one phone's record race only in which lands last.
#pragma once

#include <optional>
#include <string>

#include "base/error.h"
#include "model/items.h"

namespace corvane::store {

struct Known {
  model::Layout layout;      // the phone's layout as Corvane last read it
  std::string when;          // UTC, "2026-12-18T09:12:00Z"
  std::string apply_backup;  // bare file name of the last apply's pre-apply backup; empty when none
  std::string apply_when;    // UTC, when that apply wrote
};

// Records `layout` as read from the phone `udid` at `when`, keeping the
// record's last apply. The error is technical text: callers go on without.
Result<void> RecordRead(const std::string& root, const std::string& udid, const model::Layout& layout,
                        const std::string& when);

// Records an apply that wrote: its read-back as the layout known, and its
// pre-apply backup (a path or a bare name; the name is kept).
Result<void> RecordApply(const std::string& root, const std::string& udid, const model::Layout& read_back,
                         const std::string& when, const std::string& backup);

// The record of `udid`; nothing when there is none or it cannot be read.
std::optional<Known> LastKnown(const std::string& root, const std::string& udid);

}  // namespace corvane::store
