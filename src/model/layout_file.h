// The layout file: one form for backups, saved layouts and offline
// fixtures.
//
// A layout file is a property list whose root array holds the dock and then
// each page. Corvane writes it in its compact XML form (plist/xml_writer.h);
// it reads any property-list encoding, so files from other tools open too.
// Where the files live is the data folder's business.
//
// Thread-safe: no shared state.
#pragma once

#include <string>

#include "base/error.h"
#include "model/items.h"

namespace corvane::model {

// The layout stored at `path`. Failures carry a sentence for the user
// (could not be opened / damaged / empty) with the technical reason as the
// cause. Anything but a regular file (a folder, a FIFO, a device) cannot
// be opened, and opening never waits on one.
Result<Layout> LoadBackup(const std::string& path);

// The layout in the file open at `fd` (which stays open), with the same
// sentences as LoadBackup; `name` labels the file in the technical cause.
Result<Layout> LoadLayoutFrom(int fd, const std::string& name);

// The "could not be opened" failure of a layout file, with `cause` behind
// it, for callers that open the file themselves.
Error CannotOpen(std::string cause);

// Decodes layout-file bytes, with the same sentences as LoadBackup.
Result<Layout> DecodeLayout(std::string_view bytes);

// The bytes of a layout file holding `layout`.
std::string EncodeLayout(const Layout& layout);

}  // namespace corvane::model
