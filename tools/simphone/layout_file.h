// The profile's layout file, layout.plist: the icon state the phone serves
// at start-up and, with -keep-writes, the last layout it took.
//
// Read in binary or XML form; written as indented XML, whole: into a
// temporary file beside it, flushed, then renamed over it, so a reader
// never sees half a layout. Thread-safe: no shared state; two writers of
// one file leave one of the two layouts.
#pragma once

#include <string>

#include "base/error.h"
#include "simphone/node.h"

namespace corvane::simphone {

// The layout in the file at `path`. Fails, with a text for stderr, when the
// file cannot be read or is not a property list whose root is an array.
Result<Plist> ReadLayoutFile(const std::string& path);

// Replaces the file at `path` with `layout`; on failure the old file
// stays and no temporary file is left behind.
Result<void> WriteLayoutFile(const std::string& path, plist_t layout);

// The whole of a file's bytes.
Result<std::string> ReadWholeFile(const std::string& path);

}  // namespace corvane::simphone
