/*
 * Locates the data folder and runs the image cache, pairing image files with versions held in
 * memory. A write sets the version from a hash of the bytes; a look (HasIcon, NoteWallpaper) keeps
 * that version while the file's signature still matches and otherwise adopts the signature as the
 * version. The version getters return only what writes and looks have recorded. Each change to
 * icon_versions_ also drops known_icons_, which KnownIcons rebuilds on the next call.
 */
#include "store/store.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <utility>

#include "base/text.h"
#include "store/atomic_file.h"
#include "store/files.h"

namespace corvane::store {

namespace {

constexpr size_t kMaxBundleBytes = 255;

std::string HomeFromPasswd() {
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf gives -1 when the system names no limit, hence the fixed size as fallback.
  std::string buf(size > 0 ? static_cast<size_t>(size) : 16384, '\0');
  struct passwd pw {};
  struct passwd* found = nullptr;
  // A user without an entry is not an error to getpwuid_r: it returns 0 and leaves found null, so
  // both are tested.
  if (::getpwuid_r(::getuid(), &pw, buf.data(), buf.size(), &found) != 0 || found == nullptr ||
      found->pw_dir == nullptr) {
    return "";
  }
  // pw_dir points into buf, so it has to be copied into the returned string before buf is
  // destroyed.
  return found->pw_dir;
}

// What a look at the file at `path` tells of it: size, modification time
// and file number, in hexadecimal; "" when there is no such file or it is
// empty. Every write of the cache replaces the file, so the number changes
// even when the clock's tick does not.
std::string SignatureOf(const std::string& path) {
  auto st = StatPath(path);
  if (!st || st->st_size <= 0) return "";
  // Four 64-bit values take at most 16 hex digits each; with three hyphens and the terminator that
  // is 68 bytes, so the text is never cut.
  char text[96];
  std::snprintf(text, sizeof text, "%llx-%llx-%llx-%llx", static_cast<unsigned long long>(st->st_size),
                static_cast<unsigned long long>(st->st_mtim.tv_sec),
                static_cast<unsigned long long>(st->st_mtim.tv_nsec), static_cast<unsigned long long>(st->st_ino));
  return text;
}

}  // namespace

bool ValidBundle(std::string_view bundle) {
  if (bundle.empty() || bundle.size() > kMaxBundleBytes) return false;
  if (bundle.find("..") != std::string_view::npos) return false;
  for (char c : bundle) {
    // Plain ranges instead of isalnum keep the locale out of it: a slash, a NUL and every byte of
    // a non-ASCII character fail.
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
              c == '.' || c == '_';
    if (!ok) return false;
  }
  return true;
}

Store::Store(std::string root) : Store(std::move(root), [] { return std::time(nullptr); }) {}

Store::Store(std::string root, Clock clock) : root_(std::move(root)), clock_(std::move(clock)) {}

std::string Store::DefaultRoot() {
  // Taken as it stands: unlike a home folder, this value gets no ".corvane" added.
  if (const char* own = std::getenv("CORVANE_HOME"); own != nullptr && *own != '\0') return own;
  const char* env = std::getenv("HOME");
  std::string home = env != nullptr ? env : "";
  if (home.empty()) home = HomeFromPasswd();
  if (home.empty()) return ".corvane";
  return JoinPath(home, ".corvane");
}

void Store::Tighten() const {
  // The empty name stands for the root itself.
  for (std::string_view below : {"", "backups", "saved", "cache", "cache/icons"}) TightenFolder(root_, below);
}

std::string Store::sub(std::string_view folder) const {
  // Asking for a path touches the disk: IconPath, and so HasIcon, can create cache/icons/ even
  // when no icon is ever written.
  std::string path = JoinPath(root_, folder);
  MakeFolders(path);
  return path;
}

std::string Store::IconPath(std::string_view bundle) const {
  // Checked before sub() runs, so a refused id leaves no folder behind.
  if (!ValidBundle(bundle)) return "";
  return JoinPath(sub("cache/icons"), std::string(bundle) + ".png");
}

bool Store::HasIcon(std::string_view bundle) const {
  std::string path = IconPath(bundle);
  if (path.empty()) return false;
  std::string signature = SignatureOf(path);
  std::lock_guard lock(versions_mu_);
  auto it = icon_versions_.find(bundle);
  if (signature.empty()) {
    if (it != icon_versions_.end()) {
      // The snapshot is dropped only if an entry really goes, so asking again and again for a
      // missing icon does not force KnownIcons to rebuild.
      icon_versions_.erase(it);
      known_icons_ = nullptr;
    }
    return false;
  }
  // The file as last seen keeps its version; one changed behind our back
  // is named by what the look found.
  if (it == icon_versions_.end() || it->second.signature != signature) {
    // The first look after a start finds the map empty and lands here too, so an icon written in
    // an earlier run is named by its signature, no longer by its hash.
    icon_versions_.insert_or_assign(std::string(bundle), ImageVersion{signature, signature});
    known_icons_ = nullptr;
  }
  return true;
}

Result<void> Store::WriteIcon(std::string_view bundle, std::string_view bytes) {
  std::string path = IconPath(bundle);
  if (path.empty()) return Error("the bundle id is not fit to name an icon file");
  TRY(WriteFileAtomic(path, bytes, kPrivateFile));
  // A hash of the bytes: the same image written again keeps its address.
  ImageVersion version{ShortHash(bytes), SignatureOf(path)};
  std::lock_guard lock(versions_mu_);
  // Empty bytes get an entry as well, but with an empty signature; the next HasIcon removes it.
  icon_versions_.insert_or_assign(std::string(bundle), std::move(version));
  known_icons_ = nullptr;
  return {};
}

void Store::NoteWallpaper() const {
  std::string signature = SignatureOf(WallpaperPath());
  std::lock_guard lock(versions_mu_);
  if (signature.empty()) {
    wallpaper_version_ = {};
  } else if (wallpaper_version_.signature != signature) {
    wallpaper_version_ = {signature, signature};
  }
}

std::string Store::IconVersion(std::string_view bundle) const {
  std::lock_guard lock(versions_mu_);
  auto it = icon_versions_.find(bundle);
  return it == icon_versions_.end() ? "" : it->second.version;
}

std::shared_ptr<const IconVersions> Store::KnownIcons() const {
  std::lock_guard lock(versions_mu_);
  // Writers reset the pointer and never alter the object, so a caller may go on using an older
  // snapshot without the lock.
  if (!known_icons_) {
    auto known = std::make_shared<IconVersions>();
    known->json.push_back('{');
    known->entries.reserve(icon_versions_.size());
    // The map is sorted by bundle id, so equal contents give equal JSON and an equal hash.
    // Versions 1f for a and 2c for b give {"a":"1f","b":"2c"}.
    for (const auto& [bundle, version] : icon_versions_) {
      if (known->entries.size()) known->json.push_back(',');
      // Both are plain ASCII: ValidBundle letters and hexadecimal digits.
      known->json.append("\"").append(bundle).append("\":\"").append(version.version).append("\"");
      known->entries.emplace_back(bundle, version.version);
    }
    known->json.push_back('}');
    if (!known->entries.empty()) known->set = ShortHash(known->json);
    known_icons_ = std::move(known);
  }
  return known_icons_;
}

std::string Store::WallpaperVersion() const {
  std::lock_guard lock(versions_mu_);
  return wallpaper_version_.version;
}

std::string Store::WallpaperPath() const { return JoinPath(sub("cache"), "wallpaper.png"); }

std::optional<std::string> Store::ReadBeneath(std::string_view folder, std::string_view name,
                                              size_t cap) const {
  // Goes from root_ directly and not through sub(), so this function does not ask for a missing
  // folder to be made.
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
  // Needed here as well, since this read does not pass through IconPath and its check.
  if (!ValidBundle(bundle)) return std::nullopt;
  return ReadBeneath("cache/icons", std::string(bundle) + ".png", cap);
}

std::optional<std::string> Store::ReadWallpaper(size_t cap) const {
  return ReadBeneath("cache", "wallpaper.png", cap);
}

Result<void> Store::WriteWallpaper(std::string_view bytes) {
  TRY(WriteFileAtomic(WallpaperPath(), bytes, kPrivateFile));
  // The signature must be taken after the write: replacing the file changes its number, and an
  // older signature would make the next NoteWallpaper discard the hash.
  ImageVersion version{ShortHash(bytes), SignatureOf(WallpaperPath())};
  std::lock_guard lock(versions_mu_);
  wallpaper_version_ = std::move(version);
  return {};
}

}  // namespace corvane::store
