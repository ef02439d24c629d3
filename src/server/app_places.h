// Where things are in a layout, and which of them changed place between
// two layouts of one phone: the apps iOS moved after a write, the apps and
// folders someone moved by hand on the phone.
//
// Pages are matched by what they hold (page_match.h), so a page dropped or
// added does not make every app after it count as moved. An app's place is
// its page and the folder it is in; within one page, an item counts as
// moved only when it left the order the others kept (the longest common
// order of the items both pages hold).
//
// Pure functions over layouts the caller owns.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "model/items.h"
#include "server/page_match.h"

namespace corvane::server {

// The pages of `after` matched to those of `before`.
PageMatch MatchLayouts(const model::Layout& before, const model::Layout& after);

// One app's place: its list, the name of the folder it is in (empty when
// on the page itself), and its top-level position in the list.
struct AppPlace {
  int list = 0;
  std::string folder;
  size_t index = 0;
};
// Every app of the layout, by bundle; an app found twice keeps its first place.
std::map<std::string, AppPlace> AppPlaces(const model::Layout& layout);

// The apps of `after` that are elsewhere than in `before` (another page,
// into, out of or between folders, or out of the order of their page), or
// that `before` did not hold at all. `renamed` maps folder names of
// `before` to the names they have in `after`. Sorted by bundle.
std::vector<std::string> AppsMovedOrNew(const model::Layout& before, const model::Layout& after,
                                        const std::map<std::string, std::string>& renamed = {});

// The key a list's top-level item is compared by: "app:<bundle>",
// "folder:<name>", "widget:<bundle>" or "other:<label>".
std::string ItemKey(const model::Value& item);
std::vector<std::string> ItemKeys(const model::Value& list);

// The positions in `b` of the items off a longest common order of `a` and
// `b`: items that left the order the others kept. Items held by one side
// only are not counted as moved.
std::vector<size_t> OffCommonOrder(const std::vector<std::string>& a, const std::vector<std::string>& b);

}  // namespace corvane::server
