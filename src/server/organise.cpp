// Gathering, archiving, ungroup planning and folder naming.

#include "server/organise.h"

#include <algorithm>
#include <cstdlib>
#include <set>
#include <utility>

#include "base/utf8.h"
#include "catalog/catalog.h"
#include "model/ops.h"

namespace corvane::server {

namespace {

using model::Layout;
using model::Value;

constexpr const char* kTooFewToGather =
    "A folder needs at least two apps that are on a page and not already in another folder.";
constexpr const char* kNoAnchorFolder = "That folder could not be found. It may have been changed or removed.";
constexpr const char* kNoneLoose = "None of those apps are loose on a page any more.";
constexpr const char* kNotAFolder = "That icon is not a folder.";
constexpr const char* kEmptyFolder = "That folder is empty.";
constexpr const char* kNothingUnplaced = "Every app is already on a page, so there is nothing to put in a folder.";
constexpr const char* kArchiveName = "Archive";
constexpr const char* kDefaultFolderName = "New Folder";
constexpr const char* kNoCategoryFolder = "No App Store category on this page has enough apps to make a folder.";

// List 0 is not a page: a layout of 4 lists has pages 1 to 3. Testing for at least 1 first keeps a
// negative number from turning into a huge size_t.
bool IsPage(const Layout& layout, int list) { return list >= 1 && static_cast<size_t>(list) < layout.size(); }

// The apps taken off the pages, and where the first one taken from the
// target page stood among the items that stay there (-1 when none was).
struct Taken {
  std::vector<Value> apps;
  int first_on_target = -1;
};

// Takes the wanted top-level apps off every page, each bundle once, and
// closes the gaps they leave.
Taken TakeLoose(Layout& layout, const std::vector<std::string>& bundles, int target) {
  std::set<std::string, std::less<>> wanted(bundles.begin(), bundles.end());
  // An app with no bundle would match an empty string, so that entry is dropped. The set has
  // already merged repeated requests.
  wanted.erase("");
  Taken taken;
  for (size_t list = 1; list < layout.size(); ++list) {
    plist::Array* page = layout[list].array();
    if (page == nullptr) continue;
    plist::Array kept;
    for (Value& item : *page) {
      auto it = model::IsApp(item) ? wanted.find(model::BundleOf(item)) : wanted.end();
      if (it == wanted.end()) {
        kept.push_back(std::move(item));
        continue;
      }
      // Once found, a bundle is no longer wanted, so a second copy further on stays where it is.
      // The apps come out in page order, not in the order of the request.
      wanted.erase(it);
      if (static_cast<int>(list) == target && taken.first_on_target < 0) {
        // The index counts kept items only, because the taken ones will be gone when the folder is
        // inserted. Taking A and B from [X, A, Y, B] records 1, which puts the folder between X
        // and Y.
        taken.first_on_target = static_cast<int>(kept.size());
      }
      taken.apps.push_back(std::move(item));
    }
    *page = std::move(kept);
  }
  return taken;
}

// `members` is only read here, so callers keep their vector. `per_page` is the number of apps on
// one page of the folder.
Value NewFolder(std::string_view name, const std::vector<Value>& members, int per_page) {
  plist::Dict dict;
  dict.insert_or_assign("displayName", Value(std::string(name)));
  dict.insert_or_assign("listType", Value("folder"));
  Value folder(std::move(dict));
  model::SetFolderMembers(folder, members, per_page);
  return folder;
}

// The first top-level folder on the pages with a member for `anchor`.
Value* FolderHolding(Layout& layout, std::string_view anchor) {
  for (size_t list = 1; list < layout.size(); ++list) {
    plist::Array* page = layout[list].array();
    if (page == nullptr) continue;
    for (Value& item : *page) {
      if (!model::IsFolder(item)) continue;
      // The pointer returned leads into the page's array, so it must be looked up again after that
      // array is rebuilt, as TakeLoose does.
      for (const Value* member : model::FolderMemberRefs(item)) {
        if (model::BundleOf(*member) == anchor) return &item;
      }
    }
  }
  return nullptr;
}

Error NoRoomToUngroup(size_t members) {
  return Error("There is not enough room on your pages for all " + std::to_string(members) +
               " apps in this folder. Add a new page, and then try again.");
}

// The page nearest to `from` with a free cell, the lower on equal
// distance; 0 when none has one.
int NearestWithRoom(const std::vector<int>& free, int from) {
  // 0 can stand for "none" because the search starts at page 1. The strict comparison keeps the
  // lower page on a tie: from page 2, with room on pages 1 and 3, the answer is 1.
  int best = 0;
  for (int list = 1; list < static_cast<int>(free.size()); ++list) {
    if (free[list] <= 0) continue;
    if (best == 0 || std::abs(list - from) < std::abs(best - from)) best = list;
  }
  return best;
}

// The entry carries the bundle under both identifier keys and no display name.
Value ArchivedApp(const std::string& bundle) {
  plist::Dict dict;
  dict.insert_or_assign("bundleIdentifier", Value(bundle));
  dict.insert_or_assign("displayIdentifier", Value(bundle));
  dict.insert_or_assign("iconType", Value("app"));
  return Value(std::move(dict));
}

}  // namespace

Result<void> Gather(Layout& layout, const std::vector<std::string>& bundles, int page, std::string_view name,
                    const Capacity& capacity) {
  if (!IsPage(layout, page)) return Error(model::kPageNotFound);
  Taken taken = TakeLoose(layout, bundles, page);
  if (taken.apps.size() < 2) return Error(kTooFewToGather);
  // An app taken from this page has left a cell for the folder, so room is asked for only when all
  // the apps came from other pages. It is counted after the taking, when the gaps are already
  // closed.
  if (taken.first_on_target < 0 && freeCells(layout, page, capacity) <= 0) return FullListError(page);
  Value folder = NewFolder(name, taken.apps, capacity.folder_per_page);
  return model::InsertTile(layout, page, taken.first_on_target, std::move(folder));
}

Result<void> GatherInto(Layout& layout, const std::vector<std::string>& bundles, std::string_view anchor,
                        const Capacity& capacity) {
  // The folder is looked up before anything is taken, so an unknown anchor leaves the layout
  // untouched. An empty anchor is refused outright, as it would match a member that has no bundle.
  if (anchor.empty() || FolderHolding(layout, anchor) == nullptr) return Error(kNoAnchorFolder);
  // No list has the number -1, so no position is recorded; the apps go into an existing folder.
  Taken taken = TakeLoose(layout, bundles, -1);
  if (taken.apps.empty()) return Error(kNoneLoose);
  // Only apps were taken, so the same folder is still the first to hold
  // the anchor; its address may have moved up the page.
  Value* folder = FolderHolding(layout, anchor);
  // Existing members keep their order and the new apps follow them. The whole list is then handed
  // back, so that the folder's own pages are laid out afresh.
  std::vector<Value> members = model::FolderMembers(*folder);
  for (Value& app : taken.apps) members.push_back(std::move(app));
  model::SetFolderMembers(*folder, members, capacity.folder_per_page);
  return {};
}

Result<std::vector<int>> UngroupPlan(const Layout& layout, int list, int slot, const Capacity& capacity) {
  // Unlike IsPage, this accepts list 0, since a folder may be ungrouped from there as well.
  const plist::Array* items =
      list >= 0 && static_cast<size_t>(list) < layout.size() ? layout[list].array() : nullptr;
  if (items == nullptr || slot < 0 || static_cast<size_t>(slot) >= items->size() ||
      !model::IsFolder((*items)[slot])) {
    return Error(kNotAFolder);
  }
  size_t members = model::FolderMemberRefs((*items)[slot]).size();
  if (members == 0) return Error(kEmptyFolder);

  // free[0] stays 0 here, so list 0 can offer no more than the cell its own folder gives up, and
  // members beyond the first must go to pages.
  std::vector<int> free(layout.size(), 0);
  for (size_t page = 1; page < layout.size(); ++page) free[page] = freeCells(layout, static_cast<int>(page), capacity);
  free[list] += 1;  // the cell the folder itself gives up
  // Entry i is the list that member i should go to; the layout itself is not changed. With a
  // folder of three on page 2, which is otherwise full, one free cell on page 1 and four on page
  // 3, the plan is 2, 1, 3.
  std::vector<int> plan;
  for (size_t i = 0; i < members; ++i) {
    int target = free[list] > 0 ? list : NearestWithRoom(free, list);
    // This also catches the 0 from NearestWithRoom: it is called only once free[list] is used up,
    // and free[0] is then 0 whichever list the folder was in.
    if (free[target] <= 0) return NoRoomToUngroup(members);
    --free[target];
    plan.push_back(target);
  }
  return plan;
}

Result<Archived> ArchiveUnplaced(Layout& layout, const std::vector<device::App>& installed, std::string_view name,
                                 const Capacity& capacity) {
  std::set<std::string> placed = model::AppSet(layout);
  std::vector<std::pair<std::string, std::string>> unplaced;  // lower-cased name, bundle
  for (const device::App& app : installed) {
    // Only apps of type "User" with a bundle are gathered; anything else that is installed but not
    // placed is passed over without an error.
    if (app.type == "User" && !app.bundle.empty() && !placed.contains(app.bundle)) {
      unplaced.emplace_back(LowerText(app.name), app.bundle);
    }
  }
  if (unplaced.empty()) return Error(kNothingUnplaced);
  // The lower-cased name serves only as the sort key, so "apple" comes before "Zebra". The stable
  // sort leaves apps of equal name in the order of `installed`.
  std::stable_sort(unplaced.begin(), unplaced.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<Value> members;
  for (const auto& [lower, bundle] : unplaced) members.push_back(ArchivedApp(bundle));

  // Page 0 means "not chosen yet", which works because pages start at 1.
  Archived made{0, static_cast<int>(members.size()), name.empty() ? kArchiveName : std::string(name)};
  // Searches from the last page back, so with room on pages 1 and 3 the folder goes to page 3.
  for (int page = static_cast<int>(layout.size()) - 1; page >= 1 && made.page == 0; --page) {
    if (freeCells(layout, page, capacity) > 0) made.page = page;
  }
  if (made.page == 0) {
    // With every page full, a new one is added at the end; its number is the count of lists before
    // the addition.
    layout.emplace_back(plist::Array{});
    made.page = static_cast<int>(layout.size()) - 1;
  }
  TRY(model::InsertTile(layout, made.page, -1, NewFolder(made.name, members, capacity.folder_per_page)));
  return made;
}

Result<std::vector<std::string>> ArrangeByCategory(Layout& layout, int page, const CategoryGroups& groups,
                                                   int folder_per_page) {
  if (!IsPage(layout, page) || layout[page].array() == nullptr) return Error(model::kPageNotFound);
  // The map holds views into `groups`, so it copies no text. emplace keeps the first entry, so a
  // bundle listed in two groups goes to the earlier one.
  std::map<std::string_view, std::string_view> folder_of;
  for (const auto& [name, bundles] : groups) {
    for (const std::string& bundle : bundles) folder_of.emplace(bundle, name);
  }
  plist::Array& items = *layout[page].array();
  plist::Array remaining;
  std::map<std::string, std::vector<Value>> buckets;  // ordered by name, as the folders are
  for (Value& item : items) {
    auto it = model::IsApp(item) ? folder_of.find(model::BundleOf(item)) : folder_of.end();
    if (it == folder_of.end()) {
      remaining.push_back(std::move(item));
    } else {
      buckets[std::string(it->second)].push_back(std::move(item));
    }
  }
  std::vector<std::string> made;
  // Folders wait here until all buckets are done, so that they end up after every loose item,
  // including apps handed back by later buckets.
  std::vector<Value> folders;
  for (auto& [name, apps] : buckets) {
    if (apps.size() < 2) {
      // One app makes no folder. It goes back behind the items that matched no group, not to its
      // old place.
      for (Value& app : apps) remaining.push_back(std::move(app));
      continue;
    }
    made.push_back(name + " (" + std::to_string(apps.size()) + ")");
    folders.push_back(NewFolder(name, apps, folder_per_page));
  }
  if (made.empty()) return Error(kNoCategoryFolder);
  // Each folder replaces at least two apps with one tile, so the page never gets more items than
  // it had and no check for room is needed. From [A, X, B, C], with A and B in "Games" and C alone
  // in "Music", comes X, C, then the folder, reported as "Games (2)".
  for (Value& folder : folders) remaining.push_back(std::move(folder));
  items = std::move(remaining);
  return made;
}

namespace {

// Knows no genre for any bundle, so callers without a catalog can pass a source instead of testing
// for null; folderNameFor then gives the default name.
class NoCatalog final : public GenreSource {
 public:
  std::optional<std::string> GenreOf(std::string_view) const override { return std::nullopt; }
};

}  // namespace

const GenreSource& NoGenres() {
  static const NoCatalog kNone;
  return kNone;
}

// The qualifier matters: a bare GenreAlias here would call this function again without end.
std::string GenreAlias(std::string_view genre) { return catalog::GenreAlias(genre); }

std::string folderNameFor(const GenreSource& genres, std::string_view dragged, std::string_view target) {
  // An empty bundle, an unknown genre and an empty genre all come back as "", so one test below
  // covers them.
  auto genre_of = [&](std::string_view bundle) -> std::string {
    if (bundle.empty()) return "";
    std::optional<std::string> genre = genres.GenreOf(bundle);
    return genre && !genre->empty() ? GenreAlias(*genre) : "";
  };
  // The app that was dropped on decides the name; the dragged one is asked only when the target
  // gives none.
  if (std::string name = genre_of(target); !name.empty()) return name;
  if (std::string name = genre_of(dragged); !name.empty()) return name;
  return kDefaultFolderName;
}

}  // namespace corvane::server
