#include "store/atomic_file.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace corvane::store {

namespace {

Error SystemError(const std::string& step, const std::string& path) {
  return Error(step + " " + path + ": " + std::strerror(errno));
}

// write(2) may stop early or be interrupted; a zero-byte write with bytes
// left would otherwise loop forever, so it counts as a full disk.
bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) {
      errno = ENOSPC;
      return false;
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

std::string FolderOf(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// Fills the open temporary and closes it; the descriptor is closed on
// every path so the caller only has to remove the file.
Result<void> FillAndClose(int fd, const std::string& tmp, std::string_view bytes, mode_t mode) {
  Result<void> result;
  if (!WriteAll(fd, bytes)) {
    result = SystemError("write", tmp);
  } else if (::fsync(fd) != 0) {
    result = SystemError("fsync", tmp);
  } else if (::fchmod(fd, mode) != 0) {
    result = SystemError("chmod", tmp);
  }
  // close can report a delayed write error (NFS); a failed close means the
  // bytes may not be there.
  if (::close(fd) != 0 && result) result = SystemError("close", tmp);
  return result;
}

// The rename lives in the folder's entries: until they reach the disk a
// power cut can bring back the old name. Best effort, since the file is
// already whole and in place, and some file systems cannot sync a folder.
void SyncFolder(const std::string& folder) {
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  (void)::fsync(fd);
  ::close(fd);
}

}  // namespace

Result<void> WriteFileAtomic(const std::string& path, std::string_view bytes, mode_t mode) {
  // The temporary's name does not depend on the target's, so a long target
  // name cannot push it past the file-name limit; the leading dot and the
  // fixed prefix keep it out of every listing and make leftovers of a crash
  // easy to recognise.
  std::string tmp = FolderOf(path) + "/.corvane-tmp-XXXXXX";
  int fd = ::mkostemp(tmp.data(), O_CLOEXEC);
  if (fd < 0) return SystemError("create a temporary file for", path);
  Result<void> filled = FillAndClose(fd, tmp, bytes, mode);
  if (!filled) {
    ::unlink(tmp.c_str());
    return filled;
  }
  if (::rename(tmp.c_str(), path.c_str()) != 0) {
    Error e = SystemError("rename over", path);
    ::unlink(tmp.c_str());
    return e;
  }
  SyncFolder(FolderOf(path));
  return {};
}

}  // namespace corvane::store
