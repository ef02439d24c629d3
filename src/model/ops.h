// The elementary edits of a layout: moving, removing and inserting items,
// making, renaming, filling, reordering, emptying and dissolving folders,
// placing an installed app that is on no page, and moving pages.
//
// Addresses are positions: a list index (0 the dock, 1.. the pages) and a
// 0-based position in that list; a folder member is its index in the
// folder's flattened member list (FolderMembers). `per_page` is the number
// of apps per folder page (9 when below 1); every edit of a folder's members
// repacks it into full pages in member order.
//
// Each function checks its arguments in a fixed order and returns the first
// failing check's sentence, which is shown to the user unchanged. They know
// nothing of revisions, undo, page capacity or the dock's limits. On failure
// the layout may be left half changed, so callers work on a copy they can
// throw away. Nothing here locks; the caller holds the session's lock.
#pragma once

#include <string_view>
#include <vector>

#include "base/error.h"
#include "model/items.h"

namespace corvane::model {

// The sentence for a list number outside the layout.
inline constexpr const char* kPageNotFound = "That page could not be found. Please try again.";

// The list at `list`; fails when it is absent or is not an array.
Result<plist::Array*> pageAt(Layout& layout, int list);
// Takes the item at `position` out of `page` and returns it.
Result<Value> lift(plist::Array& page, int position);
// Inserts `item` before `position`; below 0 or past the end appends.
void drop(plist::Array& page, int position, Value item);

// Removes the item at list/position and returns it.
Result<Value> RemoveTile(Layout& layout, int list, int position);
// Inserts `item` before list/position; -1 or past the end appends.
Result<void> InsertTile(Layout& layout, int list, int position, Value item);
// Moves an item; `to_position` counts after the item has been taken out.
Result<void> MoveTile(Layout& layout, int from_list, int from_position, int to_list,
                      int to_position);
// A copy of `layout` with page `from` moved to `to` (counted after removal);
// the dock never moves. `layout` itself is not changed.
Result<Layout> MovePage(const Layout& layout, int from, int to);

// Gathers the apps at `positions` of one page into a new folder at the
// smallest of them. A position given more than once counts once.
Result<void> CreateFolder(Layout& layout, int list, std::vector<int> positions,
                          std::string_view name, int per_page);
// Sets the display name of the folder at list/position; nothing else.
Result<void> RenameFolder(Layout& layout, int list, int position, std::string_view name);

// The folder item at list/position itself, valid until the layout changes.
Result<Value*> folderAt(Layout& layout, int list, int position);
// The page at `list`, after checking that list/position holds an app.
Result<plist::Array*> appAt(Layout& layout, int list, int position);

// Appends the non-folder item at list/position to the folder's members.
Result<void> MoveIntoFolder(Layout& layout, int list, int position, int folder_list,
                            int folder_position, int per_page);
// Appends a new item for `bundle`, which must be on no page, to a folder.
Result<void> PlaceAppInFolder(Layout& layout, std::string_view bundle, int folder_list,
                              int folder_position, int per_page);
// Drops the app at list/position onto the app at target: a new folder takes
// the target's place, target first. An empty name gives "New Folder".
Result<void> CombineApps(Layout& layout, int list, int position, int target_list,
                         int target_position, std::string_view name, int per_page);
// Drops a new item for `bundle`, which must be on no page, onto an app.
Result<void> CombineWithApp(Layout& layout, std::string_view bundle, int list, int position,
                            std::string_view name, int per_page);
// Replaces the app at list/position with a folder of that app then `item`.
Result<void> foldOnto(Layout& layout, int list, int position, Value item, std::string_view name,
                      int per_page);

// Moves member `from` to `to` (counted after removal; out of range = last).
Result<void> MoveMember(Layout& layout, int folder_list, int folder_position, int from, int to,
                        int per_page);
// Takes a member out onto a page; a folder it empties is removed, and when
// the member stays on the folder's list it takes the folder's place.
Result<void> EjectMember(Layout& layout, int folder_list, int folder_position, int member,
                         int to_list, int to_position, int per_page);
// Dissolves a folder: member i goes to `target_lists[i]`, in the folder's
// place on its own list and at the end of any other list.
Result<void> Ungroup(Layout& layout, int folder_list, int folder_position,
                     const std::vector<int>& target_lists);
// Inserts a new item for `bundle`, which must be on no page, at list/position.
Result<void> PlaceApp(Layout& layout, std::string_view bundle, int list, int position);

// Takes every app item of `bundle` off every list and out of every folder
// (a folder it empties goes too); widgets naming the app stay. Fails when
// no app item of `bundle` is anywhere in the layout.
Result<void> RemoveApp(Layout& layout, std::string_view bundle, int per_page);

}  // namespace corvane::model
