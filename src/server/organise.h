// Organising many items at once: gathering loose apps into a new or an
// existing folder, planning where a folder's members go when it is taken
// apart, putting every app that is on no page into one folder, naming a
// folder made by dropping one app on another, and sorting the loose apps
// of chosen pages by name or by icon colour.
//
// These are pure functions over a layout: they know nothing of the
// session, its lock or its history. Callers run them inside the one edit
// step, which works on a snapshot and puts it back on failure, so a
// function that fails may leave the layout half changed. Only top-level
// apps on Home Screen pages (lists 1 and up) are ever gathered or sorted;
// apps in the dock and apps inside folders stay where they are.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "device/info.h"
#include "model/items.h"
#include "server/edit.h"

namespace corvane::server {

// A new folder on page `page` holding the listed apps, taken from the
// pages in page order, each bundle once (its first place). The folder takes
// the place of the first app taken from `page`, or goes at its end when
// none was, which then needs a free cell.
Result<void> Gather(model::Layout& layout, const std::vector<std::string>& bundles, int page,
                    std::string_view name, const Capacity& capacity);

// Appends the listed loose apps to the first folder on the pages that
// holds `anchor`, repacking its member pages. No upper limit on members.
Result<void> GatherInto(model::Layout& layout, const std::vector<std::string>& bundles, std::string_view anchor,
                        const Capacity& capacity);

// For each member of the folder at list/slot, in member order, the list it
// goes to when the folder is taken apart: its own list while room lasts
// (the folder's own cell included), then the nearest page with room, the
// lower one on equal distance.
Result<std::vector<int>> UngroupPlan(const model::Layout& layout, int list, int slot, const Capacity& capacity);

// What an archive made: the list the folder went to, how many apps it
// holds and its name.
struct Archived {
  int page = 0;
  int apps = 0;
  std::string name;
};
// A folder of every installed user app that is nowhere in the layout,
// sorted by lower-cased name, at the end of the last page with a free cell
// (a new last page when none has one). An empty name gives "Archive".
Result<Archived> ArchiveUnplaced(model::Layout& layout, const std::vector<device::App>& installed,
                                 std::string_view name, const Capacity& capacity);

// Category groups: folder name to the bundle ids of the installed user
// apps in that App Store genre.
using CategoryGroups = std::map<std::string, std::vector<std::string>>;

// Rearranges page `page`: the top-level apps of each group with at least
// two of them on the page become one folder named after the group, in
// page order; folders go after the page's other items, by name in byte
// order. An app alone of its group on the page moves to the end of the
// other items. Answers "Name (count)" per folder made.
Result<std::vector<std::string>> ArrangeByCategory(model::Layout& layout, int page, const CategoryGroups& groups,
                                                   int folder_per_page);

// What the App Store category catalog knows of apps: the store's genre of
// a bundle, or nothing. Only its local cache is ever consulted here.
class GenreSource {
 public:
  virtual ~GenreSource() = default;
  virtual std::optional<std::string> GenreOf(std::string_view bundle) const = 0;
};
// The source in use until the catalog exists: it knows no app.
const GenreSource& NoGenres();
// The store's long genre names shortened for a folder label.
std::string GenreAlias(std::string_view genre);
// The name of a folder made by dropping `dragged` onto `target`: the
// target's genre, else the dragged app's, else "New Folder".
std::string folderNameFor(const GenreSource& genres, std::string_view dragged, std::string_view target);

}  // namespace corvane::server
