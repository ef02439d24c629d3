// Saved layouts: the layouts the user keeps by name.

#include <fcntl.h>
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

constexpr const char* kSaveWriteFailed =
    "Corvane could not save this layout. Please check that your Mac has free disk space, and then try "
    "again.";
constexpr const char* kNotSaved = "That file is not one of your saved layouts, so it was not deleted.";
constexpr const char* kAlreadyDeleted = "That saved layout has already been deleted.";
constexpr const char* kDeleteFailed = "That saved layout could not be deleted. Please try again.";

constexpr size_t kMaxSafeName = 48;

bool IsAsciiAlnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

// A listed layout with its exact modification time, so entries of the same
// minute still come newest first.
struct Listed {
  Saved saved;
  struct timespec mtime;
};

bool NewerSavedFirst(const Listed& a, const Listed& b) {
  return std::tie(b.saved.when, b.mtime.tv_sec, b.mtime.tv_nsec, a.saved.file) <
         std::tie(a.saved.when, a.mtime.tv_sec, a.mtime.tv_nsec, b.saved.file);
}

}  // namespace

std::string safeFileName(std::string_view name) {
  std::string out;
  for (char c : name) {
    if (IsAsciiAlnum(c)) {
      out += c;
    } else if (c == ' ' || c == '-' || c == '_') {
      out += '-';
    }
  }
  size_t first = out.find_first_not_of('-');
  if (first == std::string::npos) return "layout";
  out = out.substr(first, out.find_last_not_of('-') - first + 1);
  if (out.size() > kMaxSafeName) out.resize(kMaxSafeName);
  return out;
}

Result<std::string> Store::SaveLayout(const model::Layout& layout, std::string_view name) {
  std::string bytes = model::EncodeLayout(layout);
  // Held across the writes: a name is only taken once its file exists, so
  // releasing earlier would let two saves pick the same name.
  std::lock_guard lock(save_mu_);
  auto path = FreeNumberedPath(sub("saved"), safeFileName(name), kPlist);
  if (!path) return StoreError(kSaveWriteFailed, Error("no free file name for a saved layout"));
  // The name first: a saved layout is listed by its layout file, so a crash
  // between the two writes leaves a name file alone, which nothing shows
  // and the next start removes (leftovers.h), never a layout without its
  // name.
  if (auto written = WriteFileAtomic(*path + ".name", name, kPrivateFile); !written) {
    return StoreError(kSaveWriteFailed, written.error());
  }
  if (auto written = WriteFileAtomic(*path, bytes, kPrivateFile); !written) {
    ::unlink((*path + ".name").c_str());
    return StoreError(kSaveWriteFailed, written.error());
  }
  return *path;
}

std::vector<Saved> Store::ListSaved() const {
  std::string folder = sub("saved");
  std::vector<Listed> listed;
  for (const std::string& file : FolderEntries(folder)) {
    if (!file.ends_with(kPlist)) continue;
    std::string path = JoinPath(folder, file);
    auto st = StatPath(path);
    if (!st || !S_ISREG(st->st_mode)) continue;
    std::string name =
        ReadSideFile("saved", file + ".name").value_or(file.substr(0, file.size() - kPlist.size()));
    listed.push_back({{name, file, path, LocalTime(st->st_mtime, "%Y-%m-%d %H:%M"), st->st_size}, st->st_mtim});
  }
  std::sort(listed.begin(), listed.end(), NewerSavedFirst);
  std::vector<Saved> saved;
  saved.reserve(listed.size());
  for (Listed& entry : listed) saved.push_back(std::move(entry.saved));
  return saved;
}

bool Store::IsSaved(std::string_view path) const {
  // A NUL would end the path early at the system call and name another file.
  if (path.find('\0') != std::string_view::npos) return false;
  std::string clean = CleanPath(path);
  return FolderPart(clean) == CleanPath(sub("saved")) && Extension(clean) == kPlist;
}

Result<model::Layout> Store::LoadSaved(std::string_view path) const {
  std::string clean = CleanPath(path);
  if (!IsSaved(path)) return model::CannotOpen(clean + " is not directly in the saved folder");
  // The cleaned path names the file; opening the path as given would let
  // "saved/link/../x.plist" go wherever the link points.
  int fd = OpenFileBeneath(root_, "saved", BaseName(clean));
  if (fd < 0) return model::CannotOpen("open " + clean + ": " + std::strerror(errno));
  Result<model::Layout> layout = model::LoadLayoutFrom(fd, clean);
  ::close(fd);
  return layout;
}

Result<void> Store::DeleteSaved(std::string_view path) {
  if (!IsSaved(path)) return StoreError(kNotSaved);
  std::string clean = CleanPath(path);
  std::string file = BaseName(clean);
  int dir = OpenFolderBeneath(root_, "saved");
  int removed = dir < 0 ? -1 : ::unlinkat(dir, file.c_str(), 0);
  int err = errno;
  if (removed != 0) {
    if (dir >= 0) ::close(dir);
    Error cause("remove " + clean + ": " + std::strerror(err));
    return StoreError(err == ENOENT ? kAlreadyDeleted : kDeleteFailed, std::move(cause));
  }
  // Without its layout the side file is meaningless; a leftover one is
  // harmless, as a later save of the same name overwrites it.
  ::unlinkat(dir, (file + ".name").c_str(), 0);
  ::close(dir);
  return {};
}

}  // namespace corvane::store
