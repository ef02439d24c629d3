/*
 * Carries out the edits of a layout: moving tiles and pages, and making, filling, emptying and
 * dissolving folders. Most edits change the layout in place, built from pageAt to find a list,
 * lift to take an entry out and drop to put one in; MovePage returns a changed copy instead.
 * Targets are checked before anything is taken out, so a refused edit loses no icon. Taking an
 * entry out shifts those after it, so positions and pointers into the same page must be adjusted
 * or fetched again. Refusals are sentences for the user.
 */
#include "model/ops.h"

#include <algorithm>
#include <string>
#include <utility>

namespace corvane::model {

namespace {

constexpr const char* kPageUnreadable =
    "That page could not be read. Please re-read the layout from your iPhone, and then try "
    "again.";
constexpr const char* kIconNotFound = "That icon could not be found on the page. Please try again.";
constexpr const char* kFolderNotFound = "That folder could not be found. Please try again.";
constexpr const char* kNotAFolder = "That icon is not a folder.";
// Also the answer when a position holds no entry at all, in CreateFolder, appAt and CombineApps.
constexpr const char* kOnlyApps =
    "Only apps can be put together in a folder. Folders and widgets cannot.";
constexpr const char* kMemberNotFound =
    "That app could not be found in the folder. Please try again.";
constexpr const char* kNoApp = "No app was chosen. Please try again.";
constexpr const char* kAlreadyPlaced = "That app is already on a page.";
constexpr const char* kPageCannotMove =
    "That page cannot be moved there. The dock always stays where it is, and a page can only "
    "move among your other pages.";
constexpr const char* kTwoApps = "A folder needs at least two apps.";
constexpr const char* kFolderInItself = "A folder cannot be put inside itself.";
constexpr const char* kFolderInFolder = "A folder cannot go inside another folder.";
constexpr const char* kAppWithItself = "An app cannot be put in a folder with itself.";
constexpr const char* kFolderEmpty = "That folder is empty.";
constexpr const char* kAppNotPlaced = "That app is not on any page. Please try again.";
constexpr const char* kUngroupMismatch =
    "Corvane could not work out where every app in the folder should go. Please try again.";

bool OnPage(const plist::Array& page, int position) {
  // The position just past the end is not on the page: lift refuses it, while drop takes it to
  // mean "append".
  return position >= 0 && static_cast<size_t>(position) < page.size();
}

// An entry the caller promised is a valid list; checked anyway so that a
// broken promise is a refusal rather than a crash.
plist::Array* ListOrNull(Layout& layout, int list) {
  if (list < 0 || static_cast<size_t>(list) >= layout.size()) return nullptr;
  return layout[list].array();
}

Value NewFolder(std::string_view name, const std::vector<Value>& members, int per_page) {
  Value folder;
  folder.Set("displayName", Value(name));
  folder.Set("listType", Value("folder"));
  SetFolderMembers(folder, members, per_page);
  return folder;
}

Result<void> CheckUnplaced(const Layout& layout, std::string_view bundle) {
  if (bundle.empty()) return Error(kNoApp);
  // Keeps an app from being placed a second time. AppSet is built from the layout on each call, so
  // there is no separate record to keep in step.
  if (AppSet(layout).contains(std::string(bundle))) return Error(kAlreadyPlaced);
  return {};
}

}  // namespace

// The pointer leads into the layout and holds only while the list itself stays where it is; adding
// or removing whole lists can invalidate it.
Result<plist::Array*> pageAt(Layout& layout, int list) {
  if (list < 0 || static_cast<size_t>(list) >= layout.size()) return Error(kPageNotFound);
  plist::Array* page = layout[list].array();
  if (page == nullptr) return Error(kPageUnreadable);
  return page;
}

Result<Value> lift(plist::Array& page, int position) {
  if (!OnPage(page, position)) return Error(kIconNotFound);
  // Moved out before the erase, which closes the gap: taking position 1 from [A, B, C] leaves [A,
  // C], and C is now at 1.
  Value item = std::move(page[position]);
  page.erase(page.begin() + position);
  return item;
}

// Never refuses. A position on the page inserts before the entry there; any other, such as -1 or
// the page size, appends.
void drop(plist::Array& page, int position, Value item) {
  if (!OnPage(page, position)) {
    page.push_back(std::move(item));
  } else {
    page.insert(page.begin() + position, std::move(item));
  }
}

Result<Value> RemoveTile(Layout& layout, int list, int position) {
  plist::Array* page = TRY(pageAt(layout, list));
  return lift(*page, position);
}

Result<void> InsertTile(Layout& layout, int list, int position, Value item) {
  plist::Array* page = TRY(pageAt(layout, list));
  drop(*page, position, std::move(item));
  return {};
}

Result<void> MoveTile(Layout& layout, int from_list, int from_position, int to_list,
                      int to_position) {
  plist::Array* from = TRY(pageAt(layout, from_list));
  // Only a check: a bad target must be refused before the item is lifted, or the item would be
  // lost.
  TRY(pageAt(layout, to_list));
  Value item = TRY(lift(*from, from_position));
  // Read again: for a move within one list this is the shortened page, so
  // the target position counts after the removal.
  plist::Array* to = TRY(pageAt(layout, to_list));
  // Moving A from 0 to 2 in [A, B, C, D] first leaves [B, C, D] and then gives [B, C, A, D].
  drop(*to, to_position, std::move(item));
  return {};
}

Result<Layout> MovePage(const Layout& layout, int from, int to) {
  const int count = static_cast<int>(layout.size());
  // Index 0 is the dock, which can neither move nor be displaced. Since this comes before the test
  // for equal positions, moving the dock onto itself is refused too.
  if (from <= 0 || from >= count || to <= 0 || to >= count) return Error(kPageCannotMove);
  Layout moved = layout;
  if (from == to) return moved;
  Value page = std::move(moved[from]);
  moved.erase(moved.begin() + from);
  // The target counts after the removal. With [dock, P1, P2, P3], moving 1 to 3 leaves three lists
  // and inserts at the end, giving [dock, P2, P3, P1]. The largest allowed target equals the
  // shortened size, so the iterator stays valid.
  moved.insert(moved.begin() + to, std::move(page));
  return moved;
}

// A position given twice counts once: removing it twice would take out a
// neighbour that was never chosen, and the page sends each app once anyway.
Result<void> CreateFolder(Layout& layout, int list, std::vector<int> positions,
                          std::string_view name, int per_page) {
  plist::Array* page = ListOrNull(layout, list);
  if (page == nullptr) return Error(kPageNotFound);
  // Sorting comes first because unique removes only neighbouring duplicates. It also puts the
  // members in page order and the smallest position in front.
  std::sort(positions.begin(), positions.end());
  positions.erase(std::unique(positions.begin(), positions.end()), positions.end());
  for (int position : positions) {
    if (!OnPage(*page, position) || !IsApp((*page)[position])) return Error(kOnlyApps);
  }
  // Counted after the duplicates are gone, so positions {3, 3} are one app and are refused.
  if (positions.size() < 2) return Error(kTwoApps);

  std::vector<Value> members;
  for (int position : positions) members.push_back((*page)[position]);
  // Goes from the highest position down, so that an erase never shifts a position still to be
  // removed.
  for (auto it = positions.rbegin(); it != positions.rend(); ++it) {
    page->erase(page->begin() + *it);
  }
  // Nothing before the smallest position was removed, so it still marks the first app's place.
  // Positions {3, 1} in [A, B, C, D] leave [A, C] and give [A, folder, C] with members B and D.
  drop(*page, positions.front(), NewFolder(name, members, per_page));
  return {};
}

// The name is stored as given, even when empty; only foldOnto replaces an empty name with a
// default.
Result<void> RenameFolder(Layout& layout, int list, int position, std::string_view name) {
  plist::Array* page = ListOrNull(layout, list);
  if (page == nullptr || !OnPage(*page, position) || !IsFolder((*page)[position])) {
    return Error(kFolderNotFound);
  }
  (*page)[position].Set("displayName", Value(name));
  return {};
}

// The pointer leads into the page's array, so inserting or erasing on that page can invalidate it.
// Callers that lift a tile first must call this again afterwards.
Result<Value*> folderAt(Layout& layout, int list, int position) {
  plist::Array* page = TRY(pageAt(layout, list));
  if (!OnPage(*page, position)) return Error(kFolderNotFound);
  Value& item = (*page)[position];
  if (!IsFolder(item)) return Error(kNotAFolder);
  return &item;
}

// Checks that an app is at the position but returns its page, so that the caller can replace the
// entry there.
Result<plist::Array*> appAt(Layout& layout, int list, int position) {
  plist::Array* page = TRY(pageAt(layout, list));
  if (!OnPage(*page, position) || !IsApp((*page)[position])) return Error(kOnlyApps);
  return page;
}

Result<void> MoveIntoFolder(Layout& layout, int list, int position, int folder_list,
                            int folder_position, int per_page) {
  // The result is dropped on purpose: this only makes sure that the folder exists before the tile
  // is taken out.
  TRY(folderAt(layout, folder_list, folder_position));
  if (list == folder_list && position == folder_position) return Error(kFolderInItself);
  plist::Array* page = TRY(pageAt(layout, list));
  if (!OnPage(*page, position)) return Error(kIconNotFound);
  if (IsFolder((*page)[position])) return Error(kFolderInFolder);
  Value item = TRY(lift(*page, position));
  // Lifting a tile that stood before the folder moves the folder down by one: in [X, Y, folder],
  // taking X turns folder position 2 into 1.
  if (list == folder_list && position < folder_position) --folder_position;

  Value* folder = TRY(folderAt(layout, folder_list, folder_position));
  std::vector<Value> members = FolderMembers(*folder);
  members.push_back(std::move(item));
  SetFolderMembers(*folder, members, per_page);
  return {};
}

Result<void> PlaceAppInFolder(Layout& layout, std::string_view bundle, int folder_list,
                              int folder_position, int per_page) {
  TRY(CheckUnplaced(layout, bundle));
  // No tile is lifted in this edit, so the pointer stays good until the new member is written
  // back.
  Value* folder = TRY(folderAt(layout, folder_list, folder_position));
  std::vector<Value> members = FolderMembers(*folder);
  members.push_back(NewIcon(bundle));
  SetFolderMembers(*folder, members, per_page);
  return {};
}

Result<void> CombineApps(Layout& layout, int list, int position, int target_list,
                         int target_position, std::string_view name, int per_page) {
  if (list == target_list && position == target_position) return Error(kAppWithItself);
  plist::Array* page = TRY(pageAt(layout, list));
  if (!OnPage(*page, position) || !IsApp((*page)[position])) return Error(kOnlyApps);
  // Checks the target while the dragged app is still on its page; foldOnto checks again, but by
  // then the app has already been lifted.
  TRY(appAt(layout, target_list, target_position));
  Value item = TRY(lift(*page, position));
  // The same shift as in MoveIntoFolder: the target slides down by one when the dragged app stood
  // before it on the same page.
  if (list == target_list && position < target_position) --target_position;
  return foldOnto(layout, target_list, target_position, std::move(item), name, per_page);
}

Result<void> CombineWithApp(Layout& layout, std::string_view bundle, int list, int position,
                            std::string_view name, int per_page) {
  TRY(CheckUnplaced(layout, bundle));
  return foldOnto(layout, list, position, NewIcon(bundle), name, per_page);
}

Result<void> foldOnto(Layout& layout, int list, int position, Value item, std::string_view name,
                      int per_page) {
  plist::Array* page = TRY(appAt(layout, list, position));
  Value& target = (*page)[position];
  std::vector<Value> members;
  // The app already on the page becomes the first member and the added one the second. The folder
  // then overwrites the target's entry, so no other position on the page changes.
  members.push_back(std::move(target));
  members.push_back(std::move(item));
  target = NewFolder(name.empty() ? std::string_view("New Folder") : name, members, per_page);
  return {};
}

Result<void> MoveMember(Layout& layout, int folder_list, int folder_position, int from, int to,
                        int per_page) {
  Value* folder = TRY(folderAt(layout, folder_list, folder_position));
  std::vector<Value> members = FolderMembers(*folder);
  if (!OnPage(members, from)) return Error(kMemberNotFound);
  Value member = std::move(members[from]);
  members.erase(members.begin() + from);
  // The target counts after the removal, and one outside the list means the end. Moving 0 to 1 in
  // [A, B, C] gives [B, A, C].
  drop(members, to, std::move(member));
  SetFolderMembers(*folder, members, per_page);
  return {};
}

Result<void> EjectMember(Layout& layout, int folder_list, int folder_position, int member,
                         int to_list, int to_position, int per_page) {
  Value* folder = TRY(folderAt(layout, folder_list, folder_position));
  std::vector<Value> members = FolderMembers(*folder);
  if (!OnPage(members, member)) return Error(kMemberNotFound);
  // Checked before anything changes so that a bad target never costs the
  // member; it is the same refusal the insertion would give.
  TRY(pageAt(layout, to_list));
  Value taken = std::move(members[member]);
  members.erase(members.begin() + member);

  // A folder left with a single member stays a folder. Here the target position counts with the
  // folder still on its page.
  if (!members.empty()) {
    SetFolderMembers(*folder, members, per_page);
    return InsertTile(layout, to_list, to_position, std::move(taken));
  }
  TRY(RemoveTile(layout, folder_list, folder_position));
  // The last member takes the place of its vanished folder when it stays on that page, whatever
  // position was asked for. On another list the requested position is kept.
  if (to_list == folder_list) to_position = folder_position;
  return InsertTile(layout, to_list, to_position, std::move(taken));
}

Result<void> Ungroup(Layout& layout, int folder_list, int folder_position,
                     const std::vector<int>& target_lists) {
  Value* folder = TRY(folderAt(layout, folder_list, folder_position));
  std::vector<Value> members = FolderMembers(*folder);
  if (members.empty()) return Error(kFolderEmpty);
  // target_lists is read in step with the members: entry i names the list that member i goes to.
  if (target_lists.size() != members.size()) return Error(kUngroupMismatch);
  // Every target is checked before the folder goes, so a bad one refuses
  // with the same sentence the insertion would give but loses nothing.
  for (int target : target_lists) TRY(pageAt(layout, target));

  TRY(RemoveTile(layout, folder_list, folder_position));
  int put_back = 0;
  for (size_t i = 0; i < members.size(); ++i) {
    const int target = target_lists[i];
    if (target == folder_list) {
      // Members that stay on the page line up from the folder's old place. With the folder at 2 on
      // list 1 and targets {1, 1, 3, 1}, the first, second and fourth go to 2, 3 and 4, and the
      // third to the end of list 3.
      TRY(InsertTile(layout, target, folder_position + put_back, std::move(members[i])));
      ++put_back;
    } else {
      TRY(InsertTile(layout, target, -1, std::move(members[i])));
    }
  }
  return {};
}

Result<void> PlaceApp(Layout& layout, std::string_view bundle, int list, int position) {
  TRY(CheckUnplaced(layout, bundle));
  return InsertTile(layout, list, position, NewIcon(bundle));
}

namespace {

bool IsAppOf(const Value& item, std::string_view bundle) { return IsApp(item) && BundleOf(item) == bundle; }

// Takes `bundle` out of the folder's members; true when the folder is left
// empty. A folder without the app is left exactly as it was.
bool RemoveFromFolder(Value& folder, std::string_view bundle, int per_page, int* removed) {
  std::vector<Value> members = FolderMembers(folder);
  const size_t before = members.size();
  std::erase_if(members, [&](const Value& m) { return IsAppOf(m, bundle); });
  // A folder that was already empty also leaves here, so it is not reported as emptied and stays
  // on the page.
  if (members.size() == before) return false;
  *removed += static_cast<int>(before - members.size());
  // The folder is not rewritten in this case, because RemoveApp erases it as a whole.
  if (members.empty()) return true;
  SetFolderMembers(folder, members, per_page);
  return false;
}

}  // namespace

Result<void> RemoveApp(Layout& layout, std::string_view bundle, int per_page) {
  if (bundle.empty()) return Error(kNoApp);
  int removed = 0;
  for (Value& list : layout) {
    plist::Array* items = list.array();
    // A list that cannot be read is passed over, so it does not stop the removal from the others.
    if (items == nullptr) continue;
    // The index advances only when nothing was erased, since the next entry slides into the gap.
    // Removing A from [A, A, B] erases twice at index 0 before moving on to B.
    for (size_t i = 0; i < items->size();) {
      Value& item = (*items)[i];
      bool goes = IsAppOf(item, bundle);
      if (goes) ++removed;
      else if (IsFolder(item)) goes = RemoveFromFolder(item, bundle, per_page, &removed);
      if (goes) items->erase(items->begin() + static_cast<std::ptrdiff_t>(i));
      else ++i;
    }
  }
  // Counts copies inside folders as well, so this refusal means that the app was found neither on
  // a readable list nor in a folder there.
  if (removed == 0) return Error(kAppNotPlaced);
  return {};
}

}  // namespace corvane::model
