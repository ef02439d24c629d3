// The routes that change the layout's structure rather than move one item:
// Home Screen pages (add, delete, move), folders made or renamed from a
// page's slots, and widgets and widget stacks (move, copy, remove, resize,
// reorder, thin, switch).
//
// Each takes the editor's `rev` (when sent) and commits through
// Studio::Change: each successful one is one undo step, every refusal
// leaves the working layout, `rev` and both history stacks as they were,
// and every answer past the body's decoding carries `rev`. Widgets are moved and copied as whole dictionaries, so
// keys Corvane does not understand travel with them untouched.
#pragma once

#include <functional>
#include <string>

#include <nlohmann/json.hpp>

#include "model/items.h"
#include "server/http_types.h"
#include "server/sort.h"
#include "server/studio.h"

namespace corvane::server {

// Deleting page `index`: without `force` only the account of what would
// be lost (`needs_confirm`, `orphans`, `duplicates`, `widgets`, and the
// sentence in `error`); with it the page goes and `orphans` lists the
// installed apps that are now on no page. Runs inside the staged step.
ChangeOutcome removePageLocked(SessionState& state, int index, bool force);

// The page's items and the widget at list/slot, or the sentence saying
// which of the two is missing.
struct WidgetSpot {
  plist::Array* page = nullptr;
  model::Value* widget = nullptr;
};
Result<WidgetSpot> pageAndWidget(model::Layout& layout, int list, int slot);

// A change of the widget at list/slot: `fn` gets the widget's page and
// the widget's position on it, and may change either. The change is
// refused when it leaves the page with more cells used than it has.
using WidgetFn = std::function<Result<void>(plist::Array& page, int slot)>;
ChangeOutcome editWidgetLocked(SessionState& state, int list, int slot, const WidgetFn& fn);

class RequestBody;
// A changing route's shape: decodes the body strictly, lets `read` take
// the route's keys, and runs `fn` through Studio::Change with the body's
// `rev`. An undecodable body or a key of the wrong type changes nothing.
HttpReply ChangeRoute(Studio& studio, const HttpRequest& request, const std::function<void(RequestBody&)>& read,
                      const ChangeFn& fn);

void registerStructureRoutes(Router& router, Studio& studio);
void registerWidgetRoutes(Router& router, Studio& studio);

// The session's sort (sort.h) of its working layout: names from the
// installed apps, tones from the icon cache of the data folder. Needs `mu`.
Result<int> sortLooseLocked(SessionState& state, const SortOptions& options);
// For a sort by colour, reads and analyses the layout's icons into the tone
// cache; called before the session lock is taken, so the disk and the PNG
// decoder never hold up other requests. Nothing for other modes.
void WarmTones(const Studio& studio, std::string_view mode);
// The category groups of the installed user apps (at least three apps per
// genre) and how many of those apps have a known genre. Looks unknown
// apps up through the catalog: call it without `mu` held.
struct CategoryCount {
  std::map<std::string, std::vector<std::string>> groups;
  int known = 0;
};
CategoryCount categoryGroups(Studio& studio);
// Gathers page `list`'s apps into folders by category (organise.h's
// ArrangeByCategory) as one change; `folders` names what it made. Needs `mu`.
ChangeOutcome arrangeByCategoryLocked(SessionState& state, int list,
                                      const std::map<std::string, std::vector<std::string>>& groups);
// `/api/suggest`, and `/api/arrange`: sorts one page in place by name or
// colour, or gathers its apps into folders by App Store category.
void registerArrangeRoutes(Router& router, Studio& studio);

}  // namespace corvane::server
