// Small file-system helpers shared by the store's parts, and the store's
// error.
//
// None of these fail loudly: the store's listing and reading operations
// never report errors, so each helper answers with an empty or absent value
// instead. Nothing here throws or keeps state; all are thread-safe.
#pragma once

#include <sys/stat.h>

#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace corvane::store {

// The store's plain error: `sentence` for the user, `cause` behind it.
Error StoreError(const char* sentence, Error cause);
Error StoreError(const char* sentence);

// `dir` and `name` joined by one separator; `name` alone when `dir` is
// empty.
std::string JoinPath(std::string_view dir, std::string_view name);

// The lexical canonical form of `path`: repeated separators, "." elements
// and ".." elements (with the element before them) removed, no trailing
// separator. ".." at the top of a rooted path stays at the root; an empty
// result is ".".
std::string CleanPath(std::string_view path);

// Everything before the last separator of `path`, cleaned ("." when there
// is no separator).
std::string FolderPart(std::string_view path);

// The text from the last dot of the last path element, or empty.
std::string_view Extension(std::string_view path);

// Makes `path` and any missing parents with mode 0755. False when it could
// not; the store reports that later, when a write fails.
bool MakeFolders(const std::string& path);

// The whole content of the regular file at `path`, or nothing when it
// cannot be read.
std::optional<std::string> ReadFileText(const std::string& path);

// stat(2) of `path`, following links, or nothing.
std::optional<struct stat> StatPath(const std::string& path);

// The first of folder/stem+ext, folder/stem-2+ext, folder/stem-3+ext...
// that certainly does not exist, trying at most kMaxNameCandidates names.
// A stat failure other than "no such file" counts as taken, so the search
// moves on over an unreadable folder and always ends; nothing when every
// candidate is taken. The caller must hold the lock that makes choosing
// and writing one step.
inline constexpr int kMaxNameCandidates = 10000;
std::optional<std::string> FreeNumberedPath(const std::string& folder, std::string_view stem,
                                            std::string_view ext);

// The names in `folder`, without "." and "..", in no order; empty when the
// folder cannot be read.
std::vector<std::string> FolderEntries(const std::string& folder);

// `t` in local time, formatted with strftime's `format`.
std::string LocalTime(std::time_t t, const char* format);

}  // namespace corvane::store
