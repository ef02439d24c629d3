#include "store/store.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <utility>

#include "store/atomic_file.h"
#include "store/files.h"

namespace corvane::store {

namespace {

constexpr size_t kMaxBundleBytes = 255;

std::string HomeFromPasswd() {
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::string buf(size > 0 ? static_cast<size_t>(size) : 16384, '\0');
  struct passwd pw {};
  struct passwd* found = nullptr;
  if (::getpwuid_r(::getuid(), &pw, buf.data(), buf.size(), &found) != 0 || found == nullptr ||
      found->pw_dir == nullptr) {
    return "";
  }
  return found->pw_dir;
}

}  // namespace

bool ValidBundle(std::string_view bundle) {
  if (bundle.empty() || bundle.size() > kMaxBundleBytes) return false;
  if (bundle.find("..") != std::string_view::npos) return false;
  for (char c : bundle) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
              c == '.' || c == '_';
    if (!ok) return false;
  }
  return true;
}

Store::Store(std::string root) : Store(std::move(root), [] { return std::time(nullptr); }) {}

Store::Store(std::string root, Clock clock) : root_(std::move(root)), clock_(std::move(clock)) {}

std::string Store::DefaultRoot() {
  if (const char* own = std::getenv("CORVANE_HOME"); own != nullptr && *own != '\0') return own;
  const char* env = std::getenv("HOME");
  std::string home = env != nullptr ? env : "";
  if (home.empty()) home = HomeFromPasswd();
  if (home.empty()) return ".corvane";
  return JoinPath(home, ".corvane");
}

std::string Store::sub(std::string_view folder) const {
  std::string path = JoinPath(root_, folder);
  MakeFolders(path);
  return path;
}

std::string Store::IconPath(std::string_view bundle) const {
  if (!ValidBundle(bundle)) return "";
  return JoinPath(sub("cache/icons"), std::string(bundle) + ".png");
}

bool Store::HasIcon(std::string_view bundle) const {
  std::string path = IconPath(bundle);
  if (path.empty()) return false;
  auto st = StatPath(path);
  return st && st->st_size > 0;
}

Result<void> Store::WriteIcon(std::string_view bundle, std::string_view bytes) {
  std::string path = IconPath(bundle);
  if (path.empty()) return Error("the bundle id is not fit to name an icon file");
  return WriteFileAtomic(path, bytes);
}

std::string Store::WallpaperPath() const { return JoinPath(sub("cache"), "wallpaper.png"); }

std::optional<std::string> Store::ReadBeneath(std::string_view folder, std::string_view name,
                                              size_t cap) const {
  int fd = OpenFileBeneath(root_, folder, name);
  if (fd < 0) return std::nullopt;
  std::optional<std::string> bytes = ReadOpenFile(fd, cap);
  ::close(fd);
  return bytes;
}

std::optional<std::string> Store::ReadSideFile(std::string_view folder, const std::string& name) const {
  return ReadBeneath(folder, name, kMaxSideFileBytes);
}

std::optional<std::string> Store::ReadIcon(std::string_view bundle, size_t cap) const {
  if (!ValidBundle(bundle)) return std::nullopt;
  return ReadBeneath("cache/icons", std::string(bundle) + ".png", cap);
}

std::optional<std::string> Store::ReadWallpaper(size_t cap) const {
  return ReadBeneath("cache", "wallpaper.png", cap);
}

Result<void> Store::WriteWallpaper(std::string_view bytes) {
  return WriteFileAtomic(WallpaperPath(), bytes);
}

}  // namespace corvane::store
