// What the phone makes of the items of a Home Screen layout: the item
// shapes SpringBoard sends, told apart the way the phone tells them apart,
// and the folders it packs.
//
// A layout is an array of lists: the dock, then the pages. An item is a
// dictionary; the phone recognises it by the keys its own items carry:
//   folder     listType "folder", with iconLists: pages of items
//   stack      an elements array of widgets (iconType "custom", gridSize,
//              allowsSuggestions and an empty iconLists beside it)
//   widget     elementType "widget", or a widgetIdentifier or gridSize
//   web clip   a webClipURL
//   app        a non-empty bundleIdentifier
//   offloaded  an app whose code is gone: only a displayIdentifier (and
//              displayName) is left
// in that order of precedence; anything else, a value that is not a
// dictionary included, is of no kind the phone knows.
//
// Pure functions over nodes; thread-safe for trees nobody changes.
#pragma once

#include <string>
#include <vector>

#include "simphone/node.h"

namespace corvane::simphone {

enum class Kind { kApp, kOffloaded, kFolder, kStack, kWidget, kWebClip, kOther };

Kind KindOf(plist_t item);
// The kind's word in descriptions: "app", "offloaded", "folder", ...
const char* KindName(Kind kind);

// The bundle an app or offloaded item stands for; empty for other kinds.
std::string AppBundle(plist_t item);

// The folder's pages that are arrays, in order; empty for a non-folder.
std::vector<plist_t> FolderPages(plist_t folder);

// A folder item named `name` holding `members` in pages of `per_page`
// (one empty page when there are none), as the phone packs a folder.
Plist FolderItem(std::string_view name, std::vector<Plist> members, size_t per_page);

}  // namespace corvane::simphone
