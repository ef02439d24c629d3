// What changed between the phone's layout (the baseline) and the layout
// being edited, list by list, for the editor's changes panel.
//
// Pure functions over two layouts; callers hold the session lock while the
// layouts are the session's.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "model/items.h"

namespace corvane::server {

// The changes of one list.
struct PageChange {
  int list = 0;
  std::vector<std::string> in;   // display names of apps now on the list
  std::vector<std::string> out;  // display names of apps no longer on it
  bool reordered = false;
  bool added_page = false;
  bool removed_page = false;
  std::vector<std::string> folders;  // names of folders the baseline has no match for
};

// Names an app by its bundle identifier.
using DisplayNameFn = std::function<std::string(const std::string& bundle)>;

// Indexes of lists that differ, ascending; removed pages included.
std::vector<int> changedPages(const model::Layout& baseline, const model::Layout& working);

// The record of list `index` from its baseline and working versions (null
// when the list is beyond that layout's end), `folders` left empty.
PageChange listChange(int index, const model::Value* old_list, const model::Value* new_list,
                      const DisplayNameFn& display_name);
// The baseline's folders counted by folderKey.
std::map<std::string, int> folderCounts(const model::Layout& baseline);
// The names of the folders of `list` that match no folder of `counts`,
// which are used up as they match; lists are taken in ascending order.
std::vector<std::string> newFolders(const model::Value* list, std::map<std::string, int>& counts);

std::vector<PageChange> pageChanges(const model::Layout& baseline, const model::Layout& working,
                                    const std::vector<int>& changed, const DisplayNameFn& display_name);

// Comparison keys.
std::vector<std::string> appsOnPage(const model::Value& list);
std::string pageOrder(const model::Value& list);
std::string folderMembersKey(const model::Value& folder);
std::string folderKey(const model::Value& folder);

}  // namespace corvane::server
