// What changed on the phone by itself: the difference between the layout
// Corvane last knew the phone to hold (store/known.h) and the one just
// read, in the terms a person uses for it: apps installed, removed or
// moved by hand, folders made, renamed or removed, widgets added or
// removed.
//
// Pages are matched by content (app_places.h). An app that moved only
// because its folder did is not named apart from the folder, nor is an app
// gathered into a folder that was made. Folders are followed by their
// members, so a renamed folder is one rename, not a removal and a new one.
//
// Pure functions; callers hold the session lock while the layouts are the
// session's.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "model/items.h"

namespace corvane::server {

struct DriftRow {
  enum class Kind {
    kInstalled,
    kRemoved,
    kMoved,
    kPageMoved,
    kFolderMade,
    kFolderRenamed,
    kFolderRemoved,
    kWidgetAdded,
    kWidgetRemoved,
  };
  Kind kind = Kind::kInstalled;
  std::string bundle;  // apps: named by the session's table when shown
  std::string name;    // folders and widgets; a folder's old name when renamed
  std::string detail;  // a renamed folder's new name; the folder an app moved into or out of
  bool into = false;   // kMoved with `detail`: into that folder rather than out of it
  // The page to show: where it is now, or for what is gone the page it
  // was on, when that page is still there.
  std::optional<int> list;
  std::optional<int> was;   // where it was, as the phone numbered its pages then
};

// What the phone saw changed: everything of `now` that differs from
// `known`, in the order of the kinds above, each kind in page order.
// `widget_name` names a widget item.
std::vector<DriftRow> DriftBetween(const model::Layout& known, const model::Layout& now,
                                   const std::function<std::string(const model::Value&)>& widget_name);

// The kind's name in the state view: "installed", "removed", "moved",
// "page_moved", "folder_made", "folder_renamed", "folder_removed", "widget_added",
// "widget_removed".
const char* KindName(DriftRow::Kind kind);

}  // namespace corvane::server
