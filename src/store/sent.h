// The last layout Corvane sent to each phone, kept in the data folder so
// that an apply whose read-back failed (or a Corvane that died after the
// write) can later recognise the phone's layout as its own.
//
// One file per phone, sent/<udid>.plist, holding the layout in the layout
// file's form; written whole (atomic_file.h), readable by its owner alone
// (0600, in a 0700 folder), replaced by every later send. A UDID that could
// not name a file safely (store::ValidBundle's rule) is never recorded.
//
// Thread-safe as files are: two sends to one phone race only in which
// record lands last, and each record is whole.
#pragma once

#include <optional>
#include <string>

#include "base/error.h"
#include "model/items.h"

namespace corvane::store {

// Records `layout` as the last one sent to the phone `udid`. The error is
// technical text: a caller may go on without the record.
Result<void> RecordSent(const std::string& root, const std::string& udid, const model::Layout& layout);

// The layout last recorded for `udid`; nothing when there is none or it
// cannot be read.
std::optional<model::Layout> LastSent(const std::string& root, const std::string& udid);

// Where a per-phone record lives: sent/<udid><suffix> under `root`. Every
// record of a phone (the last sent, the last known) shares the folder.
std::string PhoneRecordPath(const std::string& root, const std::string& udid, const char* suffix);

// Makes `root` and its sent/ folder, readable by their owner alone, when
// they are missing.
Result<void> MakePhoneRecordFolder(const std::string& root);

}  // namespace corvane::store
