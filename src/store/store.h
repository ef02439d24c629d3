// The data folder: everything Corvane keeps between runs, one plain file
// per item.
//
// Under the root (normally ~/.corvane): prefs.json; backups/ with the
// layout as it was before each apply (plus optional ".note" side files);
// saved/ with the layouts the user saved by name (plus ".name" side files);
// cache/wallpaper.png and cache/icons/<bundle id>.png. Every file is written
// whole through WriteFileAtomic, so a crash or a full disk never leaves a
// truncated file. Sub-folders are made (0755, with parents) whenever a path
// inside them is asked for; a failure there shows later as a failed write
// or an empty listing.
//
// Fallible operations return a plain store error (ErrorKind::kStore) whose
// text is the sentence for the user and whose cause is the technical
// reason. Listing and reading never fail: an unreadable folder lists as
// empty, an unreadable side file gives its fallback, unreadable preferences
// give the empty record.
//
// Thread-safe: one Store is shared by every request. Choosing a free file
// name and writing it is one step under `save_mu_`; the read-change-write
// of prefs.json is one step under `prefs_mu_`. Other processes writing the
// same folder are not coordinated with.
#pragma once

#include <atomic>
#include <cstdint>
#include <ctime>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/error.h"
#include "model/items.h"

namespace corvane::store {

// One backup file, as the editor lists it.
struct Backup {
  std::string file;  // name without folder
  std::string path;  // full path
  std::string when;  // modification time, local, "2024-03-09 14:05:01"
  int64_t size = 0;  // bytes
  std::string note;  // the ".note" side file, empty when there is none
};

// One saved layout, as the editor lists it.
struct Saved {
  std::string name;  // the ".name" side file, else the file name without ".plist"
  std::string file;  // name without folder
  std::string path;  // full path; the editor sends it back to open or delete
  std::string when;  // modification time, local, "2024-03-09 14:05"
  int64_t size = 0;  // bytes
};

// The preferences: the whole content of prefs.json.
struct Prefs {
  bool onboarded = false;                  // the welcome screen was dismissed
  std::map<std::string, std::string> ui;   // the editor's display settings
  std::vector<std::string> pinned;         // bundle ids kept out of folders
  // The addresses of outside services ("lookup_url", "update_url", ...),
  // kept exactly as the file holds them: an object, or null when absent.
  // Set by hand or by a packager, never by a route, and never sent to the
  // page; every write of the file carries it through unchanged.
  nlohmann::json services;
  bool operator==(const Prefs&) const = default;
};

// Whether a bundle id from the phone may name a file in the icon cache:
// 1 to 255 bytes of ASCII letters, digits, "-", "." and "_", without "..".
// The phone is outside input; this keeps its ids from naming paths.
bool ValidBundle(std::string_view bundle);

// `name` made fit for a file name: ASCII letters and digits kept, blank,
// "-" and "_" turned into "-", everything else dropped, hyphens trimmed
// from both ends, "layout" when nothing is left, at most 48 characters.
std::string safeFileName(std::string_view name);

// Every known icon's version at one moment: as the JSON object of bundle
// id to version that the state view carries, as a sorted list, and as one
// version of the whole set (a hash of the JSON), which changes whenever
// any icon's version does. With no icon known there is no set to ask for,
// and `set` is empty.
struct IconVersions {
  std::string json;
  std::vector<std::pair<std::string, std::string>> entries;  // bundle id, version
  std::string set;
};

class Store {
 public:
  // Seconds since the epoch; injectable so tests can fix the backup stamp.
  using Clock = std::function<std::time_t()>;

  // `root` is the data folder; it is not created until something is
  // written. Construction never fails.
  explicit Store(std::string root);
  Store(std::string root, Clock clock);
  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;

  // CORVANE_HOME when it is set and not empty (the demo keeps its
  // simulated phone's icons and backups apart from a real phone's that
  // way); otherwise $HOME/.corvane; the password database's home when HOME
  // is unset or empty; ".corvane" in the current folder when neither is
  // known.
  static std::string DefaultRoot();
  const std::string& Root() const { return root_; }
  // Makes the data folder private, as files.h's modes say, where an
  // earlier version left its folders and files readable by others:
  // the root, backups/, saved/, cache/ and cache/icons/ and the regular
  // files directly in them, following no link below the root. Creates
  // nothing; does nothing where it cannot.
  void Tighten() const;

  // Backups (backups.cpp). SaveBackup writes "layout-<stamp>-<tag>.plist"
  // with the local time as yyyymmdd-hhmmss, and `note`, when not empty, to
  // a ".note" side file; it never replaces an earlier backup: a name taken
  // in the same second gets "-2", "-3"... before ".plist". Returns the path.
  Result<std::string> SaveBackup(const model::Layout& layout, std::string_view tag,
                                 std::string_view note);
  // The backup at `path` (as BackupPath gives it), with the layout file's
  // own sentences. Opened by name inside the opened backups/ folder and
  // never through a link, like a saved layout; a path elsewhere cannot be
  // opened.
  Result<model::Layout> LoadBackup(const std::string& path) const;
  // Every "layout-*.plist" in backups/, newest first.
  std::vector<Backup> ListBackups() const;
  // The backups folder, made when missing.
  std::string BackupsFolder() const { return sub("backups"); }
  // The path of the existing backup called `name`, a bare ".plist" file
  // name sent by the editor or the command line.
  Result<std::string> BackupPath(std::string_view name) const;

  // Saved layouts (saved.cpp). SaveLayout writes safeFileName(name) +
  // ".plist", or the first free "-2", "-3"... variant, and `name` as typed
  // to a ".name" side file. Returns the path.
  Result<std::string> SaveLayout(const model::Layout& layout, std::string_view name);
  // Every "*.plist" in saved/, newest minute first.
  std::vector<Saved> ListSaved() const;
  // Whether `path`, in canonical form, is a ".plist" directly in saved/.
  bool IsSaved(std::string_view path) const;
  // The saved layout at `path`, with the layout file's own sentences;
  // refused with the "could not be opened" sentence when IsSaved does not
  // hold. The file is opened by its name inside the opened saved/ folder,
  // never by `path` itself, and never through a link: whatever elements
  // `path` holds, only a regular file directly in saved/ is read.
  Result<model::Layout> LoadSaved(std::string_view path) const;
  // Removes a saved layout and its side file, by name inside the opened
  // saved/ folder.
  Result<void> DeleteSaved(std::string_view path);

  // Preferences (prefs.cpp). LoadPrefs never fails; SavePrefs writes the
  // three fields the editor owns and keeps the file's `services`; UpdatePrefs loads, applies `change` and saves as one step
  // with respect to every other SavePrefs and UpdatePrefs. `change` runs
  // under the lock and must not call back into the preferences.
  //
  // prefs.json is opened without following a link. One that is not a
  // regular file, is over kMaxPrefsBytes or is not a JSON object is damaged:
  // it is renamed aside to prefs.json.damaged rather than replaced by the
  // next save, LoadPrefs gives the empty record, and TakePrefsDamaged
  // answers true once. A field of the wrong type is skipped alone.
  Prefs LoadPrefs() const;
  bool TakePrefsDamaged() const { return prefs_damaged_.exchange(false); }
  Result<void> SavePrefs(bool onboarded, const std::map<std::string, std::string>& ui,
                         const std::vector<std::string>& pinned);
  Result<void> UpdatePrefs(const std::function<void(Prefs&)>& change);

  // Image cache (store.cpp). Bundle ids that fail ValidBundle name no file:
  // IconPath gives "", HasIcon false and WriteIcon an error.
  //
  // Every image has a version, a short text that changes whenever the
  // image does (a hash of what was written, or what a look at the file
  // tells: size, time and file number), which the editor puts in
  // the image's address so a browser may keep it for good. Versions live
  // in memory: set where an image is written and where a look at the cache
  // finds one (HasIcon, NoteWallpaper), and read without touching a file.
  std::string IconPath(std::string_view bundle) const;
  // True when the icon file exists and is not empty; records its version
  // (or forgets it, when there is none).
  bool HasIcon(std::string_view bundle) const;
  Result<void> WriteIcon(std::string_view bundle, std::string_view bytes);
  std::string WallpaperPath() const;
  Result<void> WriteWallpaper(std::string_view bytes);
  // Looks at the cached wallpaper once and records its version.
  void NoteWallpaper() const;
  // The recorded versions: of one icon ("" when none is known), of every
  // known icon (built again only after a version changed), and of the
  // wallpaper.
  std::string IconVersion(std::string_view bundle) const;
  std::shared_ptr<const IconVersions> KnownIcons() const;
  std::string WallpaperVersion() const;
  // The cached icon or wallpaper bytes, when the file is a regular file of
  // at most `cap` bytes. Each is opened inside the opened cache folders
  // without following links, so a link in the cache is never served, while
  // a data folder that is itself reached through a link still works.
  std::optional<std::string> ReadIcon(std::string_view bundle, size_t cap) const;
  std::optional<std::string> ReadWallpaper(size_t cap) const;

 private:
  // The path of `folder` under the root, made (with parents) if missing.
  std::string sub(std::string_view folder) const;
  // The side file `name` in `folder` (".name", ".note"), when it is a
  // regular file within kMaxSideFileBytes; a link is not followed.
  std::optional<std::string> ReadSideFile(std::string_view folder, const std::string& name) const;
  // The regular file `name` in `folder` within `cap` bytes, opened
  // beneath the root without following links (OpenFileBeneath).
  std::optional<std::string> ReadBeneath(std::string_view folder, std::string_view name, size_t cap) const;
  Result<void> SavePrefsLocked(const Prefs& prefs);
  Prefs LoadPrefsLocked() const;

  // Set once at construction.
  const std::string root_;
  const Clock clock_;

  // Guards choosing a free name in backups/ or saved/ and writing to it.
  std::mutex save_mu_;
  // Guards the read-change-write of prefs.json, and the renaming aside of
  // a damaged one, so that a file saved meanwhile is never the one moved.
  mutable std::mutex prefs_mu_;
  mutable std::atomic<bool> prefs_damaged_{false};

  // Guards the image versions; never held across a file operation.
  mutable std::mutex versions_mu_;
  struct ImageVersion {
    std::string version;    // what addresses carry
    std::string signature;  // the file as last seen (size, time, number)
  };
  mutable std::map<std::string, ImageVersion, std::less<>> icon_versions_;
  mutable std::shared_ptr<const IconVersions> known_icons_;  // null when out of date
  mutable ImageVersion wallpaper_version_;
};

}  // namespace corvane::store
