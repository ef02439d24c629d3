// Backups: the phone's layout as it was before each apply.

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <tuple>

#include "model/layout_file.h"
#include "store/atomic_file.h"
#include "store/files.h"
#include "store/store.h"

namespace corvane::store {

namespace {

constexpr const char* kBackupWriteFailed =
    "Corvane could not save a backup of your layout. Please check that your Mac has free disk space, "
    "and then try again.";
constexpr const char* kChooseBackup = "Please choose a backup to open.";
constexpr const char* kNotABackup = "That file is not one of Corvane's backups, so it cannot be opened.";
constexpr const char* kBackupMissing = "That backup could not be found. It may have been moved or deleted.";

constexpr std::string_view kPrefix = "layout-";

bool IsBackupName(std::string_view name) {
  return name.size() >= kPrefix.size() + kPlist.size() && name.starts_with(kPrefix) &&
         name.ends_with(kPlist);
}

// A backup name split into the part before any "-N" that SaveBackup added
// in a busy second, and N (1 when there is none).
std::tuple<std::string_view, long> BackupOrderKey(std::string_view name) {
  std::string_view base = name.substr(0, name.size() - kPlist.size());
  size_t dash = base.rfind('-');
  std::string_view digits = dash == std::string_view::npos ? "" : base.substr(dash + 1);
  bool numbered = !digits.empty() && digits.size() <= 9 && digits.front() != '0' &&
                  std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; });
  if (!numbered) return {base, 1};
  long n = std::stol(std::string(digits));
  if (n < 2) return {base, 1};
  return {base.substr(0, dash), n};
}

// Newest first: by stamp, then tag, descending, as plain text order would
// give; but "-2", "-3"... of the same second come before the name they
// were numbered after, which plain text order would put last.
bool NewerBackupFirst(const std::string& a, const std::string& b) {
  return BackupOrderKey(a) > BackupOrderKey(b);
}

bool IsBareBackupName(std::string_view name) {
  // A NUL would end the path early at the system call and name another file.
  return name.find('/') == std::string_view::npos && name.find('\0') == std::string_view::npos &&
         name.find("..") == std::string_view::npos && Extension(name) == kPlist;
}

}  // namespace

Result<std::string> Store::SaveBackup(const model::Layout& layout, std::string_view tag,
                                      std::string_view note) {
  std::string bytes = model::EncodeLayout(layout);
  std::string stem = std::string(kPrefix) + LocalTime(clock_(), "%Y%m%d-%H%M%S") + "-" + std::string(tag);
  // A second backup in the same second must not replace the first: that one
  // may be the only copy of the layout before the first apply.
  std::lock_guard lock(save_mu_);
  auto path = FreeNumberedPath(sub("backups"), stem, kPlist);
  if (!path) return StoreError(kBackupWriteFailed, Error("no free backup name for " + stem));
  if (auto written = WriteFileAtomic(*path, bytes, kPrivateFile); !written) {
    return StoreError(kBackupWriteFailed, written.error());
  }
  // The note only labels the backup; a backup without it is still whole.
  if (!note.empty()) (void)WriteFileAtomic(*path + ".note", note, kPrivateFile);
  return *path;
}

Result<model::Layout> Store::LoadBackup(const std::string& path) const {
  std::string clean = CleanPath(path);
  if (FolderPart(clean) != CleanPath(JoinPath(root_, "backups"))) {
    return model::CannotOpen(clean + " is not directly in the backups folder");
  }
  // By name inside the opened folder and never through a link, as saved
  // layouts are: a link planted in backups/ must not be restored.
  int fd = OpenFileBeneath(root_, "backups", BaseName(clean));
  if (fd < 0) return model::CannotOpen("open " + clean + ": " + std::strerror(errno));
  Result<model::Layout> layout = model::LoadLayoutFrom(fd, clean);
  ::close(fd);
  return layout;
}

std::vector<Backup> Store::ListBackups() const {
  std::string folder = sub("backups");
  std::vector<std::string> names;
  for (std::string& name : FolderEntries(folder)) {
    if (IsBackupName(name)) names.push_back(std::move(name));
  }
  std::sort(names.begin(), names.end(), NewerBackupFirst);
  std::vector<Backup> backups;
  for (const std::string& name : names) {
    std::string path = JoinPath(folder, name);
    auto st = StatPath(path);
    if (!st || !S_ISREG(st->st_mode)) continue;  // gone since the listing, or not a file
    std::string note = ReadSideFile("backups", name + ".note").value_or("");
    backups.push_back({name, path, LocalTime(st->st_mtime, "%Y-%m-%d %H:%M:%S"), st->st_size, note});
  }
  return backups;
}

Result<std::string> Store::BackupPath(std::string_view name) const {
  if (name.empty()) return StoreError(kChooseBackup);
  if (!IsBareBackupName(name)) return StoreError(kNotABackup, Error("not a bare .plist file name"));
  std::string folder = sub("backups");
  std::string path = JoinPath(folder, name);
  if (FolderPart(path) != CleanPath(folder)) {
    return StoreError(kNotABackup, Error(path + " is not directly in " + folder));
  }
  if (!StatPath(path)) return StoreError(kBackupMissing, Error("stat " + path + ": " + std::strerror(errno)));
  return path;
}

}  // namespace corvane::store
