/*
 * Compares two layouts by matching their pages, folders, apps and widgets, and returns the
 * differences as rows. Folders are matched first, since the names found renamed, made or removed
 * decide which app moves get a row of their own. Apps are then compared by bundle, and widgets by
 * counting equal shapes. An old page number goes through `now_of` before it is compared with a
 * present one, because the two layouts number their pages separately. Rows are collected in
 * passes, and the stable sort at the end gives callers their order.
 */
#include "server/drift.h"

#include <algorithm>
#include <map>
#include <set>

#include "model/widgets.h"
#include "server/app_places.h"

namespace corvane::server {

namespace {

using Kind = DriftRow::Kind;

// Folders without a name all become "Folder", so two of them match by name in MatchFolders and
// yield no rename row.
std::string NameOfFolder(const model::Value& folder) {
  std::string name = model::str(folder, "displayName");
  return name.empty() ? "Folder" : name;
}

// One folder or widget where it stands.
struct Spot {
  int list = 0;
  size_t index = 0;
  // Points into the layout given to SpotsOf, so a Spot is valid only while that layout stays alive
  // and unchanged.
  const model::Value* item = nullptr;
  std::set<std::string> members;  // a folder's apps
};

// Results come in list order, then item order; the matching and the widget counts below depend on
// it. A list that is not an array is skipped but still counted, so `list` remains the true index.
std::vector<Spot> SpotsOf(const model::Layout& layout, bool (*is)(const model::Value&)) {
  std::vector<Spot> out;
  for (size_t l = 0; l < layout.size(); ++l) {
    const plist::Array* items = layout[l].array();
    if (items == nullptr) continue;
    for (size_t i = 0; i < items->size(); ++i) {
      const model::Value& item = (*items)[i];
      if (!is(item)) continue;
      Spot spot{int(l), i, &item, {}};
      for (const model::Value* member : model::FolderMemberRefs(item)) {
        if (model::IsApp(*member)) spot.members.insert(model::BundleOf(*member));
      }
      out.push_back(std::move(spot));
    }
  }
  return out;
}

size_t Shared(const std::set<std::string>& a, const std::set<std::string>& b) {
  size_t n = 0;
  for (const std::string& x : a) n += b.contains(x) ? 1 : 0;
  return n;
}

// Per folder of `now`, its folder of `known` (-1: made since): the one
// sharing most apps with it, then one of the same name.
std::vector<int> MatchFolders(const std::vector<Spot>& known, const std::vector<Spot>& now) {
  // Folders of `now` choose in page order, and a known folder once taken is closed to later ones.
  std::vector<int> match(now.size(), -1);
  std::vector<bool> used(known.size(), false);
  for (size_t j = 0; j < now.size(); ++j) {
    size_t best_shared = 0;
    for (size_t i = 0; i < known.size(); ++i) {
      size_t shared = Shared(known[i].members, now[j].members);
      // The strict comparison starting from 0 means a folder sharing no app is not matched here,
      // and a tie goes to the earlier known folder: shares of 2, 3 and 3 pick the second.
      if (!used[i] && shared > best_shared) best_shared = shared, match[j] = int(i);
    }
    if (match[j] >= 0) used[size_t(match[j])] = true;
  }
  // Runs only after every folder had its chance by members, so a name cannot claim a folder that
  // another one's apps point to. It catches a folder whose apps were all replaced.
  for (size_t j = 0; j < now.size(); ++j) {
    for (size_t i = 0; match[j] < 0 && i < known.size(); ++i) {
      if (!used[i] && NameOfFolder(*known[i].item) == NameOfFolder(*now[j].item)) match[j] = int(i), used[i] = true;
    }
  }
  return match;
}

// Widgets with the same key are interchangeable to the count in DriftBetween. The line breaks keep
// neighbouring parts from running together into an equal key.
std::string WidgetShape(const model::Value& widget) {
  return model::WidgetBundle(widget) + "\n" + model::GridSize(widget) + "\n" + std::to_string(model::WidgetCount(widget));
}

}  // namespace

const char* KindName(Kind kind) {
  switch (kind) {
    case Kind::kInstalled: return "installed";
    case Kind::kRemoved: return "removed";
    case Kind::kMoved: return "moved";
    case Kind::kPageMoved: return "page_moved";
    case Kind::kFolderMade: return "folder_made";
    case Kind::kFolderRenamed: return "folder_renamed";
    case Kind::kFolderRemoved: return "folder_removed";
    case Kind::kWidgetAdded: return "widget_added";
    case Kind::kWidgetRemoved: return "widget_removed";
  }
  return "";
}

std::vector<DriftRow> DriftBetween(const model::Layout& known, const model::Layout& now,
                                   const std::function<std::string(const model::Value&)>& widget_name) {
  PageMatch match = MatchLayouts(known, now);
  // Translates a page number of `known` into one of `now`; empty when that page has no match or
  // the number is out of range.
  auto now_of = [&](int was) -> std::optional<int> {
    int l = size_t(was) < match.now.size() ? match.now[size_t(was)] : -1;
    return l < 0 ? std::nullopt : std::optional<int>(l);
  };
  std::vector<DriftRow> rows;

  // Folders first: their matches decide which app moves are the folder's.
  std::vector<Spot> folders_then = SpotsOf(known, model::IsFolder), folders_now = SpotsOf(now, model::IsFolder);
  std::vector<int> folder_match = MatchFolders(folders_then, folders_now);
  // Old name to new name, so that an app's former folder can be compared under its present name.
  std::map<std::string, std::string> renamed;
  std::set<std::string> made;  // names of folders made since
  std::vector<DriftRow> folder_rows, moved_folders;
  std::vector<bool> kept(folders_then.size(), false);
  std::set<std::string> removed;  // names of folders removed since
  for (size_t j = 0; j < folders_now.size(); ++j) {
    const Spot& f = folders_now[j];
    std::string name = NameOfFolder(*f.item);
    if (folder_match[j] < 0) {
      made.insert(name);
      folder_rows.push_back({Kind::kFolderMade, "", name, "", false, f.list, std::nullopt});
      continue;
    }
    const Spot& was = folders_then[size_t(folder_match[j])];
    kept[size_t(folder_match[j])] = true;
    std::string old_name = NameOfFolder(*was.item);
    if (old_name != name) {
      renamed[old_name] = name;
      folder_rows.push_back({Kind::kFolderRenamed, "", old_name, name, false, f.list, was.list});
    }
    // An empty optional differs from every number, so a folder whose old page is gone also counts
    // as moved.
    if (now_of(was.list) != f.list) moved_folders.push_back({Kind::kMoved, "", name, "", false, f.list, was.list});
  }
  for (size_t i = 0; i < folders_then.size(); ++i) {
    if (!kept[i]) {
      removed.insert(NameOfFolder(*folders_then[i].item));
      folder_rows.push_back({Kind::kFolderRemoved, "", NameOfFolder(*folders_then[i].item), "", false,
                             now_of(folders_then[i].list), folders_then[i].list});
    }
  }

  std::map<std::string, AppPlace> then = AppPlaces(known), places = AppPlaces(now);
  for (const auto& [bundle, place] : places) {
    if (!then.contains(bundle)) rows.push_back({Kind::kInstalled, bundle, "", "", false, place.list, std::nullopt});
  }
  for (const auto& [bundle, place] : then) {
    if (!places.contains(bundle)) rows.push_back({Kind::kRemoved, bundle, "", "", false, now_of(place.list), place.list});
  }
  for (const std::string& bundle : AppsMovedOrNew(known, now, renamed)) {
    auto was = then.find(bundle);
    if (was == then.end()) continue;  // installed, said above
    // `at` throws for an absent bundle, so AppsMovedOrNew must return only bundles that `now`
    // places.
    const AppPlace& p = places.at(bundle);
    auto old_folder = renamed.find(was->second.folder);
    // With "Games" renamed to "Play", an app that stayed inside has `folder_then` "Play", equal to
    // its present folder, and gets no row.
    std::string folder_then = old_folder == renamed.end() ? was->second.folder : old_folder->second;
    // Moved with its folder, or gathered into a folder made since: the
    // folder's row says so.
    if (!p.folder.empty() && (p.folder == folder_then || made.contains(p.folder))) continue;
    // Left behind by a folder removed since: its row says that too.
    if (p.folder.empty() && removed.contains(was->second.folder)) continue;
    DriftRow row{Kind::kMoved, bundle, "", "", false, p.list, was->second.list};
    // From "Games" into "Work" gives `into` true and detail "Work"; from "Games" onto a page gives
    // false and "Games". A move between pages outside folders leaves the detail empty.
    if (p.folder != folder_then) {
      row.into = !p.folder.empty();
      row.detail = row.into ? p.folder : was->second.folder;
    }
    rows.push_back(std::move(row));
  }
  rows.insert(rows.end(), moved_folders.begin(), moved_folders.end());
  // Starts at 1 because list 0 is the dock, not a page.
  for (size_t l = 1; l < now.size(); ++l) {
    if (match.moved[l] && match.was[l] >= 0) rows.push_back({Kind::kPageMoved, "", "", "", false, int(l), match.was[l]});
  }
  rows.insert(rows.end(), folder_rows.begin(), folder_rows.end());

  // Widgets, counted by what they show, wherever they stand.
  std::map<std::string, std::vector<const Spot*>> widgets_then, widgets_now;
  std::vector<Spot> spots_then = SpotsOf(known, model::IsWidget), spots_now = SpotsOf(now, model::IsWidget);
  // The maps hold pointers into these two vectors, which must not grow from here on.
  for (const Spot& s : spots_then) widgets_then[WidgetShape(*s.item)].push_back(&s);
  for (const Spot& s : spots_now) widgets_now[WidgetShape(*s.item)].push_back(&s);
  for (const auto& [key, spots] : widgets_now) {
    size_t had = widgets_then.contains(key) ? widgets_then[key].size() : 0;
    // With one of a shape before and three now, `had` is 1 and the last two in page order are
    // reported, whichever were really added.
    for (size_t k = had; k < spots.size(); ++k) {
      rows.push_back({Kind::kWidgetAdded, "", widget_name(*spots[k]->item), "", false, spots[k]->list, std::nullopt});
    }
  }
  for (const auto& [key, spots] : widgets_then) {
    size_t has = widgets_now.contains(key) ? widgets_now[key].size() : 0;
    for (size_t k = has; k < spots.size(); ++k) {
      rows.push_back(
          {Kind::kWidgetRemoved, "", widget_name(*spots[k]->item), "", false, now_of(spots[k]->list), spots[k]->list});
    }
  }
  // The kinds in their order, each in page order.
  std::stable_sort(rows.begin(), rows.end(), [](const DriftRow& a, const DriftRow& b) {
    // The declaration order of DriftRow::Kind is the output order, so reordering the enum reorders
    // the answer.
    if (a.kind != b.kind) return a.kind < b.kind;
    // Something gone along with its page sorts by its old page number. Rows that tie keep the
    // order in which they were added, apps before folders among the moves.
    return a.list.value_or(a.was.value_or(0)) < b.list.value_or(b.was.value_or(0));
  });
  return rows;
}

}  // namespace corvane::server
