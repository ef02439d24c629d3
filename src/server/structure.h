// The routes that change the layout's structure rather than move one item:
// Home Screen pages (add, delete, move), folders made or renamed from a
// page's slots, and widgets and widget stacks (move, copy, remove, resize,
// reorder, thin, switch).
//
// None of them takes a revision from the editor, each successful one is
// one undo step, and every refusal leaves the working layout, `rev` and
// both history stacks as they were. Page and folder routes answer through
// the staged step (so `rev` always comes back); widget routes answer `rev`
// only on success. Widgets are moved and copied as whole dictionaries, so
// keys Corvane does not understand travel with them untouched.
#pragma once

#include <functional>
#include <string>

#include <nlohmann/json.hpp>

#include "model/items.h"
#include "server/http_types.h"
#include "server/studio.h"

namespace corvane::server {

// Deleting page `index`: without `force` only the account of what would
// be lost (`needs_confirm`, `orphans`, `duplicates`, `widgets`, and the
// sentence in `error`); with it the page goes and `orphans` lists the
// installed apps that are now on no page. Runs inside the staged step.
nlohmann::json removePageLocked(SessionState& state, int index, bool force);

// The page's items and the widget at list/slot, or the sentence saying
// which of the two is missing.
struct WidgetSpot {
  plist::Array* page = nullptr;
  model::Value* widget = nullptr;
};
Result<WidgetSpot> pageAndWidget(model::Layout& layout, int list, int slot);

// The widget step for changes that replace the page's item sequence.
using PageFn = std::function<Result<plist::Array>(const plist::Array& page, const model::Value& widget)>;
nlohmann::json editWidgetPage(Studio& studio, int list, int slot, const PageFn& fn);
// The widget step for changes inside one widget dictionary.
using WidgetFn = std::function<Result<void>(model::Value& widget)>;
nlohmann::json editWidget(Studio& studio, int list, int slot, const WidgetFn& fn);

void registerStructureRoutes(Router& router, Studio& studio);
void registerWidgetRoutes(Router& router, Studio& studio);

}  // namespace corvane::server
