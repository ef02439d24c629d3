#include "server/changes.h"

#include <algorithm>
#include <map>
#include <set>

#include "model/compare.h"
#include "model/widgets.h"

namespace corvane::server {

namespace {

using model::Value;

const plist::Array kNoItems;

const plist::Array& ItemsOf(const Value* list) {
  if (list == nullptr || list->array() == nullptr) return kNoItems;
  return *list->array();
}

std::string FolderName(const Value& folder) {
  const Value* name = folder.Find("displayName");
  if (name == nullptr || name->string() == nullptr || name->string()->empty()) return "Folder";
  return *name->string();
}

const Value* EntryAt(const model::Layout& layout, size_t i) { return i < layout.size() ? &layout[i] : nullptr; }

std::vector<std::string> Missing(const std::vector<std::string>& from, const std::vector<std::string>& other,
                                 const DisplayNameFn& display_name) {
  std::set<std::string> others(other.begin(), other.end());
  std::vector<std::string> out;
  for (const std::string& bundle : from) {
    if (!others.contains(bundle)) out.push_back(display_name(bundle));
  }
  return out;
}

std::string OrderLine(const Value& item) {
  if (model::IsFolder(item)) return "folder:" + folderMembersKey(item);
  if (model::IsApp(item)) return "app:" + model::BundleOf(item);
  if (model::IsWidget(item)) return "widget:" + model::ElementID(item) + "/" + model::WidgetSize(item);
  return "other:" + model::Label(item);
}

}  // namespace

std::vector<std::string> newFolders(const Value* list, std::map<std::string, int>& baseline_folders) {
  std::vector<std::string> names;
  for (const Value& item : ItemsOf(list)) {
    if (!model::IsFolder(item)) continue;
    int& count = baseline_folders[folderKey(item)];
    if (count > 0) {
      --count;
      continue;
    }
    std::string name = FolderName(item);
    if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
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

std::string folderKey(const Value& folder) {
  return FolderName(folder) + std::string(1, '\0') + folderMembersKey(folder);
}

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

std::vector<int> changedPages(const model::Layout& baseline, const model::Layout& working) {
  std::vector<int> changed;
  for (size_t i = 0; i < working.size(); ++i) {
    if (i >= baseline.size() || !model::SameLayout(baseline[i], working[i])) changed.push_back(static_cast<int>(i));
  }
  for (size_t i = working.size(); i < baseline.size(); ++i) changed.push_back(static_cast<int>(i));
  return changed;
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

PageChange listChange(int index, const Value* old_list, const Value* new_list, const DisplayNameFn& display_name) {
  PageChange change;
  change.list = index;
  change.added_page = old_list == nullptr;
  change.removed_page = new_list == nullptr;
  std::vector<std::string> old_apps = old_list ? appsOnPage(*old_list) : std::vector<std::string>{};
  std::vector<std::string> new_apps = new_list ? appsOnPage(*new_list) : std::vector<std::string>{};
  change.in = Missing(new_apps, old_apps, display_name);
  change.out = Missing(old_apps, new_apps, display_name);
  if (change.in.empty() && change.out.empty() && !change.added_page && !change.removed_page) {
    change.reordered = pageOrder(*old_list) != pageOrder(*new_list);
  }
  return change;
}

std::vector<PageChange> pageChanges(const model::Layout& baseline, const model::Layout& working,
                                    const std::vector<int>& changed, const DisplayNameFn& display_name) {
  std::map<std::string, int> baseline_folders = folderCounts(baseline);
  std::vector<PageChange> changes;
  for (int index : changed) {
    size_t i = static_cast<size_t>(index);
    const Value* new_list = EntryAt(working, i);
    PageChange change = listChange(index, EntryAt(baseline, i), new_list, display_name);
    change.folders = newFolders(new_list, baseline_folders);
    changes.push_back(std::move(change));
  }
  return changes;
}

}  // namespace corvane::server
