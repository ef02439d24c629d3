// `/api/widgets/...`: widgets and widget stacks moved, copied, removed,
// resized, reordered, thinned and switched as whole dictionaries.
//
// Each route commits through Studio::Change, which holds the session lock
// from finding the widget to the commit, so no other change can slip
// between the lookup and the write. Capacity is the server's check: a
// move, a copy or a larger size that would overfill its page is refused.

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "model/copy.h"
#include "model/ops.h"
#include "model/widgets.h"
#include "server/body.h"
#include "server/edit.h"
#include "server/structure.h"

namespace corvane::server {

namespace {

using json = nlohmann::json;

constexpr const char* kNoWidget = "That widget could not be found on the page. Please try again.";
constexpr const char* kNotWidget = "That item is not a widget.";
constexpr const char* kNotInDock = "Widgets cannot go in the dock.";

ChangeOutcome MoveWidgetLocked(SessionState& state, int list, int slot, int to, int at) {
  model::Layout& layout = state.working;
  Result<WidgetSpot> spot = pageAndWidget(layout, list, slot);
  if (!spot) return ChangeOutcome::Refused(spot.error().text());
  if (to < 0 || static_cast<size_t>(to) >= layout.size()) return ChangeOutcome::Refused(model::kPageNotFound);
  if (to == 0 || list == 0) return ChangeOutcome::Refused(kNotInDock);
  plist::Array* target = layout[to].array();
  if (target == nullptr) return ChangeOutcome::Refused(model::kPageNotFound);
  if (Result<void> room = roomFor(layout, *spot->widget, list, to, CapacityOf(state)); !room) {
    return ChangeOutcome::Refused(room.error().text());
  }
  model::Value widget = std::move((*spot->page)[slot]);
  spot->page->erase(spot->page->begin() + slot);
  int end = static_cast<int>(target->size());
  int place = at < 0 || at > end ? end : at;
  target->insert(target->begin() + place, std::move(widget));
  return ChangeOutcome::Committed();
}

// The widget routes' own keys beside list and slot.
struct WidgetKeys {
  int list = 0, slot = 0;
  int to = 0, at = -1;
  std::string size, id;
  std::vector<std::string> order;
};

using WidgetChange = ChangeOutcome (*)(SessionState& state, const WidgetKeys& k);

// Every widget route reads the same keys (each takes what it needs) and
// runs one change of the widget at list/slot.
void AddWidgetRoute(Router& router, Studio& studio, std::string path, WidgetChange change) {
  router.Add(std::move(path), [&studio, change](const HttpRequest& request) {
    WidgetKeys k;
    auto read = [&](RequestBody& b) {
      b.Read("list", k.list).Read("slot", k.slot).Read("to", k.to).Read("at", k.at);
      b.Read("size", k.size).Read("id", k.id).Read("order", k.order);
    };
    return ChangeRoute(studio, request, read, [&](SessionState& state) { return change(state, k); });
  });
}

}  // namespace

Result<WidgetSpot> pageAndWidget(model::Layout& layout, int list, int slot) {
  if (list < 0 || static_cast<size_t>(list) >= layout.size()) return Error(model::kPageNotFound);
  plist::Array* page = layout[list].array();
  if (page == nullptr || slot < 0 || static_cast<size_t>(slot) >= page->size()) return Error(kNoWidget);
  model::Value& item = (*page)[slot];
  if (!model::IsWidget(item)) return Error(kNotWidget);
  return WidgetSpot{page, &item};
}

ChangeOutcome editWidgetLocked(SessionState& state, int list, int slot, const WidgetFn& fn) {
  Result<WidgetSpot> spot = pageAndWidget(state.working, list, slot);
  if (!spot) return ChangeOutcome::Refused(spot.error().text());
  const Capacity capacity = CapacityOf(state);
  const int free_before = freeCells(state.working, list, capacity);
  if (Result<void> changed = fn(*spot->page, slot); !changed) return ChangeOutcome::Refused(changed.error().text());
  // A change that needs more cells than the page has left is refused; a
  // page that was already over (as a phone may send it) can still shrink.
  const int free_after = freeCells(state.working, list, capacity);
  if (free_after < 0 && free_after < free_before) return ChangeOutcome::Refused(FullListError(list).text());
  return ChangeOutcome::Committed();
}

void registerWidgetRoutes(Router& router, Studio& studio) {
  AddWidgetRoute(router, studio, "/api/widgets/move", [](SessionState& state, const WidgetKeys& k) {
    return MoveWidgetLocked(state, k.list, k.slot, k.to, k.at);
  });
  AddWidgetRoute(router, studio, "/api/widgets/duplicate", [](SessionState& state, const WidgetKeys& k) {
    return editWidgetLocked(state, k.list, k.slot, [](plist::Array& page, int at) {
      page.insert(page.begin() + at + 1, model::CloneWidget(page[at]));
      return Result<void>();
    });
  });
  AddWidgetRoute(router, studio, "/api/widgets/remove", [](SessionState& state, const WidgetKeys& k) {
    return editWidgetLocked(state, k.list, k.slot, [](plist::Array& page, int at) {
      page.erase(page.begin() + at);
      return Result<void>();
    });
  });
  AddWidgetRoute(router, studio, "/api/widgets/resize", [](SessionState& state, const WidgetKeys& k) {
    return editWidgetLocked(state, k.list, k.slot,
                            [&](plist::Array& page, int at) { return model::SetWidgetSize(page[at], k.size); });
  });
  AddWidgetRoute(router, studio, "/api/widgets/stack/reorder", [](SessionState& state, const WidgetKeys& k) {
    return editWidgetLocked(state, k.list, k.slot,
                            [&](plist::Array& page, int at) { return model::reorderStack(page[at], k.order); });
  });
  AddWidgetRoute(router, studio, "/api/widgets/stack/remove", [](SessionState& state, const WidgetKeys& k) {
    return editWidgetLocked(state, k.list, k.slot,
                            [&](plist::Array& page, int at) { return model::removeFromStack(page[at], k.id); });
  });
  AddWidgetRoute(router, studio, "/api/widgets/stack/select", [](SessionState& state, const WidgetKeys& k) {
    return editWidgetLocked(state, k.list, k.slot,
                            [&](plist::Array& page, int at) { return model::SetStackSelected(page[at], k.id); });
  });
}

}  // namespace corvane::server
