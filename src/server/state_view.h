// The state view: the one document the editor draws everything from.
//
// Tiles carry per-revision identifiers ("t2.5", "w1.0", "x3.7", folder
// members "t2.5.0.3", stack members by element id) that the page sends back
// with the revision they came from. Building the view only reads the
// session's state; the caller holds the session lock.
//
// The view is written straight to JSON text, and what depends on one list
// only (its tiles, its comparison with a phone's list) is kept between
// builds in a StateViewCache, keyed by the list's identity (a fingerprint
// of its whole content), and for tiles its index, since tile ids carry
// the index. An edit changes one or two lists, so the next view rebuilds
// only those; the change records, which rest on matching the pages of the
// whole layouts, are made again only when a layout changed.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "server/changes.h"
#include "server/list_identity.h"
#include "server/page_match.h"
#include "server/studio.h"

namespace corvane::server {

struct Tile {
  std::string id;
  std::string kind;  // "app", "folder", "widget" or "other"
  std::string name;
  std::string bundle;
  std::string size;
  int stack = 0;
  bool locked = false;
  int slot = 0;
  std::string selected;
  std::vector<Tile> members;
  uint64_t uid = 0;  // folders and widgets: the item's tag, kept across edits
};

// Names apps by their installed-app name, or one derived from the bundle.
class TileNamer {
 public:
  explicit TileNamer(const std::map<std::string, std::string>& installed) : installed_(installed) {}
  std::string niceName(const model::Value& item) const;
  std::string otherName(const model::Value& item) const;
  std::string widgetName(const model::Value& item) const;
  // The installed name of `bundle` when there is one, else the derived one.
  std::string displayName(const std::string& bundle) const;

 private:
  std::string Installed(const std::string& bundle) const;
  const std::map<std::string, std::string>& installed_;
};

// The tiles of list `index`; nullopt when the entry is not a list.
std::optional<std::vector<Tile>> tilesFor(int index, const model::Value& list, const TileNamer& namer);

// Appends the tile as a JSON object (keys sorted).
void AppendTileJSON(const Tile& tile, std::string* out);

// Per-list results of the state view, kept between builds. Not thread-safe:
// it lives in the session and is used under the session lock.
class StateViewCache {
 public:
  // Fits the cache to `state` for one build (or one round of comparisons):
  // takes the identity of every list of both layouts, and forgets every
  // result when the installed-app names or the pinned list changed since
  // the last call. `state` must stay unchanged until the next Prepare.
  void Prepare(const SessionState& state, const std::vector<std::string>& pinned);

  // The change records of the working layout against the phone's
  // (changes.h), made anew only when either layout changed since they
  // were made, and then from the comparisons of the lists kept from
  // earlier builds.
  const std::vector<PageChange>& Changes();
  // The list object of working list `index` as JSON text.
  const std::string& ListText(size_t index);

  // Drops the results no list of the last Prepare uses, once there are
  // many; called after each build.
  void Sweep();

 private:
  struct TilesKey {
    ListIdentity id;
    size_t index;
    uint64_t tags;  // the list's item tags, which the content identity leaves out
    auto operator<=>(const TilesKey&) const = default;
  };
  struct CompareKey {
    ListIdentity working, baseline;
    bool has_working, has_baseline;
    auto operator<=>(const CompareKey&) const = default;
  };
  template <class T>
  struct Entry {
    T value;
    uint64_t used = 0;
  };
  const ListComparison& Compare(int baseline, int working);
  const std::vector<std::string>& Tokens(Side side, size_t index);

  const SessionState* state_ = nullptr;
  uint64_t build_ = 0;
  std::map<std::string, std::string> names_;
  std::vector<std::string> pinned_;
  std::vector<ListIdentity> working_ids_, baseline_ids_;
  std::map<TilesKey, Entry<std::string>> tiles_;
  std::map<CompareKey, Entry<ListComparison>> comparisons_;
  std::map<ListIdentity, Entry<std::vector<std::string>>> tokens_;
  // The records and the two whole layouts they were made for.
  std::optional<std::pair<ListIdentity, ListIdentity>> changes_for_;
  std::vector<PageChange> changes_;
  // The baseline's folders counted by folderKey, for the identity of the
  // whole baseline.
  std::optional<ListIdentity> folders_for_;
  std::map<std::string, int> baseline_folders_;
};

// The working lists that have a change record, ascending: the lists the
// page list marks as changed.
std::vector<int> ChangedLists(const std::vector<PageChange>& changes);

// The change records of the session's layouts, through its view cache.
// The caller holds the session lock.
std::vector<PageChange> ChangesLocked(const SessionState& state, const std::vector<std::string>& pinned);

// What the view shows beside the session's own state: the pinned list from
// the preferences and the versions of the cached images.
struct ViewExtras {
  std::vector<std::string> pinned;
  // The known icons' versions; none when absent.
  std::shared_ptr<const store::IconVersions> icons;
  std::string wallpaper;  // the wallpaper's version, "" when none
};

// The whole document for `state` as JSON text.
std::string StateTextLocked(const SessionState& state, const ViewExtras& extras);

// The same, parsed: for tests and callers that read fields of the view.
nlohmann::json StateJSONLocked(const SessionState& state, const std::vector<std::string>& pinned);

}  // namespace corvane::server
