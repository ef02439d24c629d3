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

// The last element of `path`: everything after its last separator.
std::string BaseName(std::string_view path);

// The text from the last dot of the last path element, or empty.
std::string_view Extension(std::string_view path);

// The data folder holds the user's app list and the phone's name, so it
// is private: folders 0700 and files 0600.
inline constexpr mode_t kPrivateFolder = 0700;
inline constexpr mode_t kPrivateFile = 0600;

// Makes `path` and any missing parents with mode kPrivateFolder. False
// when it could not; the store reports that later, when a write fails.
bool MakeFolders(const std::string& path);

// The whole content of the regular file at `path` when it holds at most
// `cap` bytes; nothing when it is missing, not a regular file (a FIFO
// cannot hold the open), larger than `cap` (treated as damaged), or
// unreadable.
std::optional<std::string> ReadFileText(const std::string& path, size_t cap);

// The same for a file already open at `fd`, which stays open.
std::optional<std::string> ReadOpenFile(int fd, size_t cap);

// Caps on files that Corvane writes small, far above anything it writes:
// a larger one is damaged or planted, and must not be read into memory.
inline constexpr size_t kMaxSideFileBytes = 64u << 10;  // ".name" and ".note"
inline constexpr size_t kMaxPrefsBytes = 1u << 20;      // prefs.json

// The folder `below` (a relative path of folders; "" for `root` itself)
// under `root`, opened. `root` is opened as it is named, links included,
// since a data folder may well be reached through one; no folder below it
// may be a link. Returns the descriptor (O_DIRECTORY), or -1 with errno.
int OpenFolderBeneath(const std::string& root, std::string_view below);

// The file `name` (a bare name) in that folder, opened read-only and
// without blocking; a link there is refused (ELOOP). -1 with errno on
// failure.
int OpenFileBeneath(const std::string& root, std::string_view below, std::string_view name);

// Makes the folder `below` under `root` (opened as OpenFolderBeneath
// does) kPrivateFolder and takes every permission for group and others off
// the regular files directly in it; links and other entries are left
// alone and never followed. Does nothing where it cannot.
void TightenFolder(const std::string& root, std::string_view below);

// stat(2) of `path`, following links, or nothing.
std::optional<struct stat> StatPath(const std::string& path);

// The first of folder/stem+ext, folder/stem-2+ext, folder/stem-3+ext...
// that certainly does not exist, trying at most kMaxNameCandidates names.
// A stat failure other than "no such file" counts as taken, so the search
// moves on over an unreadable folder and always ends; nothing when every
// candidate is taken. The caller must hold the lock that makes choosing
// and writing one step.
inline constexpr int kMaxNameCandidates = 10000;
// The extension of every layout file in the data folder.
inline constexpr std::string_view kPlist = ".plist";
std::optional<std::string> FreeNumberedPath(const std::string& folder, std::string_view stem,
                                            std::string_view ext);

// The names in `folder`, without "." and "..", in no order; empty when the
// folder cannot be read.
std::vector<std::string> FolderEntries(const std::string& folder);

// `t` in local time, formatted with strftime's `format`.
std::string LocalTime(std::time_t t, const char* format);

}  // namespace corvane::store
