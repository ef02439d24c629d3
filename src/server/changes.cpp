/*
 * Turns a page match between the phone's layout and the working one into change records.
 * CompareLists judges one pair of lists by itself, first by apps, then by order. PageChanges
 * obtains such comparisons through the caller's `compare`, adds the page indexes and sorts deleted
 * pages in among the working ones. Folders and removals are filled in last, because they depend on
 * the whole layouts and on the sorted order.
 */
#include "server/changes.h"

#include <algorithm>
#include <map>
#include <set>
#include <tuple>

#include "model/compare.h"
#include "model/widgets.h"

namespace corvane::server {

namespace {

using model::Value;

const plist::Array kNoItems;

// A null list, or a value that is not an array, counts as an empty page. The result is a
// reference, so the fallback must outlive the call.
const plist::Array& ItemsOf(const Value* list) {
  if (list == nullptr || list->array() == nullptr) return kNoItems;
  return *list->array();
}

std::string ShownFolderName(const Value& folder) {
  const Value* name = folder.Find("displayName");
  if (name == nullptr || name->string() == nullptr || name->string()->empty()) return "Folder";
  return *name->string();
}

// One direction of a set difference, in the order of `from`. Matching goes by bundle, not by
// display name, so two apps that share a name stay distinct.
std::vector<std::string> Missing(const std::vector<std::string>& from, const std::vector<std::string>& other,
                                 const DisplayNameFn& display_name) {
  std::set<std::string> others(other.begin(), other.end());
  std::vector<std::string> out;
  for (const std::string& bundle : from) {
    if (!others.contains(bundle)) out.push_back(display_name(bundle));
  }
  return out;
}

// The prefix keeps kinds apart when their texts coincide. A folder is written by its members and
// not its name, so a rename alone does not count as a reorder.
std::string OrderLine(const Value& item) {
  if (model::IsFolder(item)) return "folder:" + folderMembersKey(item);
  if (model::IsApp(item)) return "app:" + model::BundleOf(item);
  if (model::IsWidget(item)) return "widget:" + model::ElementID(item) + "/" + model::WidgetSize(item);
  return "other:" + model::Label(item);
}

// A record with where it goes among the others: after working page
// `after`, the pages that are there first, then deleted ones in order.
struct Placed {
  int after;
  int deleted;  // 0 for a page that is there, else its phone's index + 1
  bool differs;  // not only moved
  PageChange change;
};

// Which folders and widgets the working layout holds anywhere.
struct KeptItems {
  std::set<std::string> folder_names, folder_members, widgets;
};

// A widget by its element identifier, or by its provider and size when it
// has none.
std::string WidgetKey(const Value& widget) {
  std::string id = model::ElementID(widget);
  return id.empty() ? model::WidgetBundle(widget) + "/" + model::WidgetSize(widget) : id;
}

KeptItems Kept(const model::Layout& working) {
  KeptItems kept;
  for (const Value& list : working) {
    for (const Value& item : ItemsOf(&list)) {
      if (model::IsFolder(item)) {
        kept.folder_names.insert(ShownFolderName(item));
        kept.folder_members.insert(folderMembersKey(item));
      } else if (model::IsWidget(item)) {
        kept.widgets.insert(WidgetKey(item));
        // The elements are entered too, so a widget that now sits inside a stack still counts as
        // kept.
        for (const Value& element : model::WidgetElements(item)) kept.widgets.insert(WidgetKey(element));
      }
    }
  }
  return kept;
}

void AddOnce(std::vector<std::string>& names, std::string name) {
  if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(std::move(name));
}

// A folder counts as kept when one of the working layout's folders has
// its name or its members, so a renamed or refilled folder is not gone.
void Removed(const Value& old_list, const KeptItems& kept, const WidgetNameFn& widget_name, PageChange& change) {
  for (const Value& item : ItemsOf(&old_list)) {
    if (model::IsFolder(item)) {
      if (!kept.folder_names.contains(ShownFolderName(item)) && !kept.folder_members.contains(folderMembersKey(item))) {
        AddOnce(change.removed_folders, ShownFolderName(item));
      }
    } else if (model::IsWidget(item) && !kept.widgets.contains(WidgetKey(item))) {
      AddOnce(change.removed_widgets, widget_name(item));
    }
  }
}

}  // namespace

std::vector<std::string> newFolders(const Value* list, std::map<std::string, int>& baseline_folders) {
  std::vector<std::string> names;
  for (const Value& item : ItemsOf(list)) {
    if (!model::IsFolder(item)) continue;
    // Indexing creates a zero count for an unknown key, which then reads as no match. If the
    // baseline holds a folder once and the list holds it twice, the first takes the count from 1
    // to 0 and the second is reported.
    int& count = baseline_folders[folderKey(item)];
    if (count > 0) {
      --count;
      continue;
    }
    AddOnce(names, ShownFolderName(item));
  }
  return names;
}

std::string folderMembersKey(const Value& folder) {
  std::string key;
  bool first = true;
  for (const Value* member : model::FolderMemberRefs(folder)) {
    if (!first) key += ",";
    first = false;
    key += model::BundleOf(*member);
  }
  return key;
}

// The NUL separates name from members, so "ab" without members differs from "a" with member "b".
// It is built by count because a "\0" literal would append nothing.
std::string folderKey(const Value& folder) {
  return ShownFolderName(folder) + std::string(1, '\0') + folderMembersKey(folder);
}

// Folder members are listed as if they lay on the page itself, so putting an app into a folder of
// the same page makes it neither in nor out. Repeated bundles and empty ones are dropped.
std::vector<std::string> appsOnPage(const Value& list) {
  std::vector<std::string> bundles;
  std::set<std::string> seen;
  auto take = [&](const Value& app) {
    std::string bundle = model::BundleOf(app);
    if (!bundle.empty() && seen.insert(bundle).second) bundles.push_back(std::move(bundle));
  };
  for (const Value& item : ItemsOf(&list)) {
    if (model::IsFolder(item)) {
      for (const Value* member : model::FolderMemberRefs(item)) {
        if (model::IsApp(*member)) take(*member);
      }
    } else if (model::IsApp(item)) {
      take(item);
    }
  }
  return bundles;
}

std::string pageOrder(const Value& list) {
  std::string order;
  bool first = true;
  for (const Value& item : ItemsOf(&list)) {
    if (!first) order += "\n";
    first = false;
    order += OrderLine(item);
  }
  return order;
}

std::map<std::string, int> folderCounts(const model::Layout& baseline) {
  std::map<std::string, int> counts;
  for (const Value& list : baseline) {
    for (const Value& item : ItemsOf(&list)) {
      if (model::IsFolder(item)) ++counts[folderKey(item)];
    }
  }
  return counts;
}

ListComparison CompareLists(const Value* old_list, const Value* new_list, const DisplayNameFn& display_name) {
  ListComparison c;
  c.same = old_list != nullptr && new_list != nullptr && model::SameLayout(*old_list, *new_list);
  if (c.same) return c;
  PageChange& change = c.change;
  change.added_page = old_list == nullptr;
  change.removed_page = new_list == nullptr;
  std::vector<std::string> old_apps = old_list ? appsOnPage(*old_list) : std::vector<std::string>{};
  std::vector<std::string> new_apps = new_list ? appsOnPage(*new_list) : std::vector<std::string>{};
  change.in = Missing(new_apps, old_apps, display_name);
  change.out = Missing(old_apps, new_apps, display_name);
  // Order is compared just for pages with the same apps, since an arrival or departure changes it
  // anyway. The two page flags also ensure that neither pointer is null when dereferenced below.
  if (change.in.empty() && change.out.empty() && !change.added_page && !change.removed_page) {
    change.reordered = pageOrder(*old_list) != pageOrder(*new_list);
  }
  return c;
}

std::vector<PageChange> PageChanges(const ChangeInputs& in) {
  const PageMatch& m = in.match;
  std::vector<Placed> placed;
  for (size_t w = 0; w < m.was.size(); ++w) {
    int b = m.was[w];
    const ListComparison& c = in.compare(b, static_cast<int>(w));
    if (c.same && !m.moved[w]) continue;
    PageChange change = c.change;
    change.list = static_cast<int>(w);
    if (b >= 0) change.was = b;
    change.moved = m.moved[w];
    placed.push_back({static_cast<int>(w), 0, !c.same, std::move(change)});
  }
  int after = -1;  // the working page of the last phone's page still there
  // With now = {0, -1, 1}, phone page 1 gets after 0 and deleted 2, so it sorts behind working
  // page 0, keyed (0, 0), and ahead of working page 1, keyed (1, 0). Pages deleted before the
  // first surviving one keep after -1 and lead the list.
  for (size_t b = 0; b < m.now.size(); ++b) {
    if (m.now[b] >= 0) {
      after = m.now[b];
      continue;
    }
    PageChange change = in.compare(static_cast<int>(b), -1).change;
    change.was = static_cast<int>(b);
    placed.push_back({after, static_cast<int>(b) + 1, true, std::move(change)});
  }
  std::stable_sort(placed.begin(), placed.end(), [](const Placed& x, const Placed& y) {
    return std::tie(x.after, x.deleted) < std::tie(y.after, y.deleted);
  });

  // A copy, because newFolders uses the counts up. Records are sorted by now, so when two of them
  // compete for one baseline folder, the later page reports its folder as new.
  std::map<std::string, int> counts = in.baseline_folders;
  std::optional<KeptItems> kept;
  std::vector<PageChange> changes;
  for (Placed& p : placed) {
    PageChange& change = p.change;
    if (change.list) change.folders = newFolders(&in.working[static_cast<size_t>(*change.list)], counts);
    if (change.was && p.differs) {
      // Built at most once, and just when some phone page differs or is gone, as it walks the
      // whole working layout.
      if (!kept) kept = Kept(in.working);
      Removed(in.baseline[static_cast<size_t>(*change.was)], *kept, in.widget_name, change);
    }
    changes.push_back(std::move(change));
  }
  return changes;
}

}  // namespace corvane::server
