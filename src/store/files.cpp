/*
 * Path text handling, capped reads, opening beneath a root, and the search for an unused name. The
 * path functions work on text alone and never touch the disk. The opening functions walk from a
 * root descriptor one folder at a time, and the descriptors they return belong to the caller, who
 * can hand them to ReadOpenFile for the type and size checks. Failures come back as empty values,
 * false or -1, and the opening functions keep errno intact across their own close calls.
 */
#include "store/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace corvane::store {

Error StoreError(const char* sentence, Error cause) {
  return Error::Plain(ErrorKind::kStore, sentence, std::move(cause));
}

Error StoreError(const char* sentence) { return Error::Plain(ErrorKind::kStore, sentence); }

std::string JoinPath(std::string_view dir, std::string_view name) {
  if (dir.empty()) return std::string(name);
  std::string out(dir);
  if (out.back() != '/') out += '/';
  out += name;
  return out;
}

std::string CleanPath(std::string_view path) {
  const bool rooted = !path.empty() && path.front() == '/';
  // These views point into `path`, which outlives them; the text is copied when `out` is built.
  std::vector<std::string_view> kept;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    std::string_view part = path.substr(start, end - start);
    start = end + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      // A ".." cancels a kept folder but not another "..". In "a/../../b", "a" is kept and
      // dropped, the second ".." has nothing to cancel and is kept, and the result is "../b".
      if (!kept.empty() && kept.back() != "..") {
        kept.pop_back();
        continue;
      }
      if (rooted) continue;  // "/.." is "/"
    }
    kept.push_back(part);
  }
  std::string out = rooted ? "/" : "";
  for (size_t i = 0; i < kept.size(); ++i) {
    if (i > 0) out += '/';
    out += kept[i];
  }
  return out.empty() ? "." : out;
}

std::string FolderPart(std::string_view path) {
  size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return ".";
  // The slash itself is passed on, so the folder of "/a" is "/"; without it the text would be
  // empty and clean to ".".
  return CleanPath(path.substr(0, slash + 1));
}

std::string BaseName(std::string_view path) {
  size_t slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// Scans backwards and stops at a separator, so "a.b/c" has no extension. The result is a view into
// `path` and must not outlive its text.
std::string_view Extension(std::string_view path) {
  for (size_t i = path.size(); i > 0; --i) {
    if (path[i - 1] == '/') break;
    if (path[i - 1] == '.') return path.substr(i - 1);
  }
  return {};
}

bool MakeFolders(const std::string& path) {
  if (path.empty()) return false;
  // Starting at index 1 skips a leading slash, which would give an empty prefix. "/a/b" makes "/a"
  // and then "/a/b", where `slash` is npos and substr takes the whole path.
  for (size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
    std::string prefix = path.substr(0, slash);
    if (::mkdir(prefix.c_str(), kPrivateFolder) == 0) {
      // mkdir's mode passes through the umask; the folder's mode is part of
      // the data folder's contract. Set through the folder itself, so a
      // link put in its place meanwhile is not followed.
      int fd = ::open(prefix.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (fd >= 0) {
        (void)::fchmod(fd, kPrivateFolder);
        ::close(fd);
      }
    } else if (errno != EEXIST) {
      return false;
    }
    if (slash == std::string::npos) break;
  }
  // EEXIST is also what mkdir reports when a file has the name, so the last element is checked to
  // be a folder.
  auto st = StatPath(path);
  return st && S_ISDIR(st->st_mode);
}

// Reads from the descriptor's current offset, so pass one that has not been read yet.
std::optional<std::string> ReadOpenFile(int fd, size_t cap) {
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || static_cast<uint64_t>(st.st_size) > cap) {
    return std::nullopt;
  }
  std::string bytes;
  bytes.reserve(static_cast<size_t>(st.st_size));
  char buf[16 * 1024];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) return bytes;
    // The file may have grown since fstat.
    if (static_cast<size_t>(n) > cap - bytes.size()) return std::nullopt;
    // The check above keeps bytes.size() within cap, so cap - bytes.size() cannot wrap. With a cap
    // of 5 and 3 bytes held, 2 more fit and 3 are refused.
    bytes.append(buf, static_cast<size_t>(n));
  }
}

std::optional<std::string> ReadFileText(const std::string& path, size_t cap) {
  // O_NONBLOCK so that a FIFO left in the folder cannot hang the open.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  std::optional<std::string> out = ReadOpenFile(fd, cap);
  ::close(fd);
  return out;
}

int OpenFolderBeneath(const std::string& root, std::string_view below) {
  int dir = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  size_t start = 0;
  while (dir >= 0 && start < below.size()) {
    size_t end = below.find('/', start);
    if (end == std::string_view::npos) end = below.size();
    std::string part(below.substr(start, end - start));
    start = end + 1;
    if (part.empty()) continue;
    // O_NOFOLLOW guards just the last element of a path, so folders are opened one by one, each
    // relative to the one before.
    int next = ::openat(dir, part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    // close may change errno, and the caller needs the reason openat failed.
    int err = errno;
    ::close(dir);
    errno = err;
    dir = next;
  }
  return dir;
}

int OpenFileBeneath(const std::string& root, std::string_view below, std::string_view name) {
  // A slash would let the name leave the folder, and a NUL would cut it short at c_str(), opening
  // a different file from the one asked for.
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string_view::npos ||
      name.find('\0') != std::string_view::npos) {
    errno = EINVAL;
    return -1;
  }
  int dir = OpenFolderBeneath(root, below);
  if (dir < 0) return -1;
  // The type is not checked here: a folder or a FIFO can open successfully, and ReadOpenFile turns
  // it away later.
  int fd = ::openat(dir, std::string(name).c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  int err = errno;
  ::close(dir);
  errno = err;
  return fd;
}

void TightenFolder(const std::string& root, std::string_view below) {
  int dir = OpenFolderBeneath(root, below);
  if (dir < 0) return;
  (void)::fchmod(dir, kPrivateFolder);
  // closedir closes the descriptor it was given, so the listing gets a duplicate and `dir` stays
  // usable for the calls below.
  DIR* listing = ::fdopendir(::dup(dir));
  while (dirent* entry = listing != nullptr ? ::readdir(listing) : nullptr) {
    struct stat st {};
    if (::fstatat(dir, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) continue;
    // Files without group or other bits need no change. Otherwise the owner's bits are kept: 0644
    // becomes 0600 and 0755 becomes 0700.
    if ((st.st_mode & 077) == 0) continue;
    int fd = ::openat(dir, entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    (void)::fchmod(fd, st.st_mode & 0700);
    ::close(fd);
  }
  if (listing != nullptr) ::closedir(listing);
  ::close(dir);
}

std::optional<struct stat> StatPath(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return st;
}

namespace {

bool NameIsFree(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) != 0 && errno == ENOENT;
}

}  // namespace

std::optional<std::string> FreeNumberedPath(const std::string& folder, std::string_view stem,
                                            std::string_view ext) {
  std::string first = JoinPath(folder, std::string(stem) + std::string(ext));
  if (NameIsFree(first)) return first;
  // The unnumbered name was the first candidate, so counting from 2 through the limit tries
  // exactly kMaxNameCandidates names.
  for (int n = 2; n <= kMaxNameCandidates; ++n) {
    std::string candidate = JoinPath(folder, std::string(stem) + "-" + std::to_string(n) + std::string(ext));
    if (NameIsFree(candidate)) return candidate;
  }
  return std::nullopt;
}

std::vector<std::string> FolderEntries(const std::string& folder) {
  std::vector<std::string> names;
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return names;
  // readdir on a stream of its own is safe across threads in glibc.
  while (const dirent* entry = ::readdir(dir)) {
    std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  ::closedir(dir);
  return names;
}

std::string LocalTime(std::time_t t, const char* format) {
  std::tm tm {};
  if (::localtime_r(&t, &tm) == nullptr) return "";
  char buf[64];
  // strftime returns 0 when the text and its NUL do not fit in buf, so an overlong format gives an
  // empty string.
  size_t n = std::strftime(buf, sizeof buf, format, &tm);
  return std::string(buf, n);
}

}  // namespace corvane::store
