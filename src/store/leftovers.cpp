#include "store/leftovers.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>
#include <vector>

namespace corvane::store {

namespace {

constexpr std::string_view kTemporaryPrefix = ".corvane-tmp-";
constexpr std::string_view kNameSuffix = ".name";

// The folder `rel` under the root, opened without following a link below
// the root; -1 when it is missing, unreadable or reached through a link.
// The root itself is where the user keeps the data, link or not.
int OpenFolderNoLinks(const std::string& root, const std::vector<std::string>& rel) {
  int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  for (const std::string& part : rel) {
    if (fd < 0) return -1;
    int next = ::openat(fd, part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    ::close(fd);
    fd = next;
  }
  return fd;
}

std::vector<std::string> Names(int fd) {
  std::vector<std::string> names;
  int copy = ::dup(fd);
  if (copy < 0) return names;
  DIR* dir = ::fdopendir(copy);
  if (dir == nullptr) {
    ::close(copy);
    return names;
  }
  while (const dirent* entry = ::readdir(dir)) names.emplace_back(entry->d_name);
  ::closedir(dir);
  return names;
}

bool IsOldRegularFile(int dir, const std::string& name, std::time_t cutoff) {
  struct stat st;
  if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
  return S_ISREG(st.st_mode) && st.st_mtime <= cutoff;
}

// A ".name" side file whose layout is gone: the layout is written after
// its name, so a crash between the two leaves only the name.
bool IsLoneName(int dir, const std::string& name) {
  if (name.size() <= kNameSuffix.size() || !name.ends_with(kNameSuffix)) return false;
  std::string layout = name.substr(0, name.size() - kNameSuffix.size());
  struct stat st;
  return layout.ends_with(".plist") && ::fstatat(dir, layout.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 &&
         errno == ENOENT;
}

int Sweep(int dir, bool saved, std::time_t cutoff) {
  int removed = 0;
  for (const std::string& name : Names(dir)) {
    bool ours = name.starts_with(kTemporaryPrefix) || (saved && IsLoneName(dir, name));
    if (ours && IsOldRegularFile(dir, name, cutoff) && ::unlinkat(dir, name.c_str(), 0) == 0) ++removed;
  }
  return removed;
}

}  // namespace

int RemoveLeftovers(const std::string& root, std::time_t now, std::chrono::seconds min_age) {
  const std::time_t cutoff = now - static_cast<std::time_t>(min_age.count());
  const std::vector<std::vector<std::string>> folders = {{},        {"saved"}, {"backups"}, {"cache"},
                                                         {"cache", "icons"}, {"sent"}};
  int removed = 0;
  for (const std::vector<std::string>& rel : folders) {
    int fd = OpenFolderNoLinks(root, rel);
    if (fd < 0) continue;
    removed += Sweep(fd, rel.size() == 1 && rel[0] == "saved", cutoff);
    ::close(fd);
  }
  return removed;
}

}  // namespace corvane::store
