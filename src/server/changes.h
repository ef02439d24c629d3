// What changed between the phone's layout (the baseline) and the layout
// being edited, page by page, for the editor's page list, changes panel
// and review.
//
// The pages are first matched by content (page_match.h), so each record
// names the phone's page it describes (`was`) and the page it is now
// (`list`): a deleted page is named as the page the user deleted, and the
// pages after it, unchanged, have no record at all.
//
// Pure functions over two layouts; callers hold the session lock while the
// layouts are the session's.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "model/items.h"
#include "server/page_match.h"

namespace corvane::server {

// The changes of one page.
struct PageChange {
  std::optional<int> list;       // the working list; none for a deleted page
  std::optional<int> was;        // the phone's list; none for a new page
  std::vector<std::string> in;   // display names of apps now on the page
  std::vector<std::string> out;  // display names of apps no longer on it
  bool reordered = false;
  bool added_page = false;
  bool removed_page = false;
  bool moved = false;  // the page itself moved among the others
  std::vector<std::string> folders;          // names of folders the baseline has no match for
  std::vector<std::string> removed_folders;  // the phone's folders of this page found nowhere now
  std::vector<std::string> removed_widgets;  // the phone's widgets of this page found nowhere now
};

// The comparison of one phone's list with one working list.
struct ListComparison {
  bool same = true;  // the two are the same layout (SameLayout)
  // When not the same: the record of what differs, with neither index nor
  // the folder and removal lists, which depend on the whole layouts.
  PageChange change;
};

// Names an app by its bundle identifier.
using DisplayNameFn = std::function<std::string(const std::string& bundle)>;
// Names a widget or stack.
using WidgetNameFn = std::function<std::string(const model::Value& widget)>;

// Compares a phone's list with a working list; either may be null, for a
// page on one side only.
ListComparison CompareLists(const model::Value* old_list, const model::Value* new_list,
                            const DisplayNameFn& display_name);

// The baseline's folders counted by folderKey.
std::map<std::string, int> folderCounts(const model::Layout& baseline);
// The names of the folders of `list` that match no folder of `counts`,
// which are used up as they match; lists are taken in ascending order.
std::vector<std::string> newFolders(const model::Value* list, std::map<std::string, int>& counts);

// What the records are made from.
struct ChangeInputs {
  const model::Layout& baseline;
  const model::Layout& working;
  const PageMatch& match;
  // The comparison of baseline list `b` with working list `w`, -1 for
  // none; may answer from a cache.
  std::function<const ListComparison&(int b, int w)> compare;
  const std::map<std::string, int>& baseline_folders;  // folderCounts(baseline)
  WidgetNameFn widget_name;
};

// One record per page that differs, in page order: every working page
// that is new, moved or not the same as its phone's page, and every phone's
// page that was deleted, just after the page it followed.
std::vector<PageChange> PageChanges(const ChangeInputs& inputs);

// Comparison keys.
std::vector<std::string> appsOnPage(const model::Value& list);
std::string pageOrder(const model::Value& list);
std::string folderMembersKey(const model::Value& folder);
std::string folderKey(const model::Value& folder);

}  // namespace corvane::server
