// Writing a file whole, so that a reader never sees half of it.
//
// WriteFileAtomic puts the bytes in a temporary file beside the target,
// flushes them to the disk, gives the file `mode` (0644 unless told)
// whatever the umask, renames it over the target, and syncs the folder so
// the new name outlasts a power cut. The temporary is
// made readable by its owner alone, so a private file is never readable
// by others, not even while it is written. Success means the target now holds
// exactly `bytes`. Failure (no folder, full disk, target is a folder...)
// leaves the target as it was and no temporary behind; the error is a
// technical text naming the step that failed, for a caller to wrap in a
// sentence.
//
// Thread-safe: each call uses its own temporary file. Two calls on the same
// target race only in which rename lands last; both leave a whole file.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

#include "base/error.h"

namespace corvane::store {

Result<void> WriteFileAtomic(const std::string& path, std::string_view bytes, mode_t mode = 0644);

}  // namespace corvane::store
