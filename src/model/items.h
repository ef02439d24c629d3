// The Home Screen layout as the phone describes it, and what its items are.
//
// A layout is an array of lists: list 0 is the dock, lists 1.. are pages,
// each an array of items. It stays a generic property-list tree so that keys
// Corvane does not know go back to the phone untouched. An item is normally
// a dictionary; these functions decide its kind, identity and label, and
// read and replace a folder's members.
//
// The kind tests and accessors never fail: a value of the wrong type counts
// as absent. Nothing here locks; callers hold the session's lock.
#pragma once

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "plist/value.h"

namespace corvane::model {

using plist::Value;
using Layout = plist::Array;

// The text of `key` in a dictionary: empty when absent; the text itself for
// text; otherwise the value's default text form (decimal, true/false, ...).
std::string str(const Value& item, std::string_view key);
// The default text form of any value.
std::string TextForm(const Value& v);

bool IsFolder(const Value& item);
bool IsApp(const Value& item);
bool IsTile(const Value& item);
bool IsWidget(const Value& item);
bool IsStack(const Value& item);

// True when the item carries any of the keys that name an app.
bool HasIdentityKey(const Value& item);
std::string Identity(const Value& item);
std::string Label(const Value& item);
std::string BundleOf(const Value& item);

// A folder's members, page after page; non-dictionaries are skipped.
std::vector<Value> FolderMembers(const Value& item);
// The same members without copying them; valid while `item` is unchanged.
std::vector<const Value*> FolderMemberRefs(const Value& item);
// Replaces the folder's pages with `members` cut into pages of `per_page`
// (9 when below 1); no members gives one empty page.
void SetFolderMembers(Value& folder, const std::vector<Value>& members, int per_page);

// Every non-empty bundleIdentifier anywhere inside `v`.
std::set<std::string> AppSet(const Value& v);
std::set<std::string> AppSet(const Layout& layout);
// The bundle ids of the layout's app items alone, on pages, in the dock
// and in folders: a widget naming an app does not put that app on the
// Home Screen.
std::set<std::string> AppItemSet(const Layout& layout);

// A new app item for `bundle`.
Value NewIcon(std::string_view bundle);

}  // namespace corvane::model
