// `/api/widgets/...`: widgets and widget stacks moved, copied, removed,
// resized, reordered, thinned and switched as whole dictionaries.
//
// Each route holds the session lock from finding the widget to the commit,
// so no other change can slip between the lookup and the write. The server
// checks no capacity here: the editor checks the target page's free cells
// before it sends a move.

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "model/copy.h"
#include "model/ops.h"
#include "model/widgets.h"
#include "server/structure.h"

namespace corvane::server {

namespace {

using json = nlohmann::json;

constexpr const char* kNoWidget = "That widget could not be found on the page. Please try again.";
constexpr const char* kNotWidget = "That item is not a widget.";
constexpr const char* kNotInDock = "Widgets cannot go in the dock.";

json Committed(SessionState& state, model::Layout snapshot) {
  state.commitLocked(std::move(snapshot));
  return {{"ok", true}, {"rev", state.rev}};
}

// The fields every widget route sends.
struct WidgetRequest {
  json body;
  int list = 0;
  int slot = 0;
};

WidgetRequest ReadWidgetRequest(const HttpRequest& request) {
  WidgetRequest out{DecodeBody(request).value_or(json::object())};
  out.list = SmallIntField(out.body, "list");
  out.slot = SmallIntField(out.body, "slot");
  return out;
}

std::vector<std::string> TextsOf(const json& body, std::string_view key) {
  std::vector<std::string> out;
  const json* list = Field(body, key);
  if (list == nullptr || !list->is_array()) return out;
  for (const json& v : *list) {
    if (v.is_string()) out.push_back(v.get<std::string>());
  }
  return out;
}

json moveWidget(Studio& studio, int list, int slot, int to, int at) {
  return studio.WithState([&](SessionState& state) {
    model::Layout& layout = state.working;
    Result<WidgetSpot> spot = pageAndWidget(layout, list, slot);
    if (!spot) return Refused(spot.error().text());
    if (to < 0 || static_cast<size_t>(to) >= layout.size()) return Refused(model::kPageNotFound);
    if (to == 0 || list == 0) return Refused(kNotInDock);
    plist::Array* target = layout[to].array();
    if (target == nullptr) return Refused(model::kPageNotFound);
    model::Layout snapshot = model::DeepCopy(layout);
    model::Value widget = std::move((*spot->page)[slot]);
    spot->page->erase(spot->page->begin() + slot);
    int end = static_cast<int>(target->size());
    int place = at < 0 || at > end ? end : at;
    target->insert(target->begin() + place, std::move(widget));
    return Committed(state, std::move(snapshot));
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

json editWidgetPage(Studio& studio, int list, int slot, const PageFn& fn) {
  return studio.WithState([&](SessionState& state) {
    Result<WidgetSpot> spot = pageAndWidget(state.working, list, slot);
    if (!spot) return Refused(spot.error().text());
    Result<plist::Array> changed = fn(*spot->page, *spot->widget);
    if (!changed) return Refused(changed.error().text());
    model::Layout snapshot = model::DeepCopy(state.working);
    *spot->page = std::move(*changed);
    return Committed(state, std::move(snapshot));
  });
}

json editWidget(Studio& studio, int list, int slot, const WidgetFn& fn) {
  return studio.WithState([&](SessionState& state) {
    Result<WidgetSpot> spot = pageAndWidget(state.working, list, slot);
    if (!spot) return Refused(spot.error().text());
    model::Layout snapshot = model::DeepCopy(state.working);
    Result<void> changed = fn(*spot->widget);
    if (!changed) {
      state.working = std::move(snapshot);
      return Refused(changed.error().text());
    }
    return Committed(state, std::move(snapshot));
  });
}

void registerWidgetRoutes(Router& router, Studio& studio) {
  router.Add("/api/widgets/move", [&studio](const HttpRequest& http) {
    WidgetRequest r = ReadWidgetRequest(http);
    return writeJSON(moveWidget(studio, r.list, r.slot, SmallIntField(r.body, "to"), SmallIntField(r.body, "at", -1)));
  });
  router.Add("/api/widgets/duplicate", [&studio](const HttpRequest& http) {
    WidgetRequest r = ReadWidgetRequest(http);
    int slot = r.slot;
    return writeJSON(editWidgetPage(studio, r.list, r.slot,
                                    [slot](const plist::Array& page, const model::Value& widget) {
                                      plist::Array items = page;
                                      items.insert(items.begin() + slot + 1, model::CloneWidget(widget));
                                      return Result<plist::Array>(std::move(items));
                                    }));
  });
  router.Add("/api/widgets/remove", [&studio](const HttpRequest& http) {
    WidgetRequest r = ReadWidgetRequest(http);
    int slot = r.slot;
    return writeJSON(editWidgetPage(studio, r.list, r.slot, [slot](const plist::Array& page, const model::Value&) {
      plist::Array items = page;
      items.erase(items.begin() + slot);
      return Result<plist::Array>(std::move(items));
    }));
  });
  router.Add("/api/widgets/resize", [&studio](const HttpRequest& http) {
    WidgetRequest r = ReadWidgetRequest(http);
    std::string size = TextField(r.body, "size");
    return writeJSON(
        editWidget(studio, r.list, r.slot, [&](model::Value& widget) { return model::SetWidgetSize(widget, size); }));
  });
  router.Add("/api/widgets/stack/reorder", [&studio](const HttpRequest& http) {
    WidgetRequest r = ReadWidgetRequest(http);
    std::vector<std::string> order = TextsOf(r.body, "order");
    return writeJSON(
        editWidget(studio, r.list, r.slot, [&](model::Value& widget) { return model::reorderStack(widget, order); }));
  });
  router.Add("/api/widgets/stack/remove", [&studio](const HttpRequest& http) {
    WidgetRequest r = ReadWidgetRequest(http);
    std::string id = TextField(r.body, "id");
    return writeJSON(
        editWidget(studio, r.list, r.slot, [&](model::Value& widget) { return model::removeFromStack(widget, id); }));
  });
  router.Add("/api/widgets/stack/select", [&studio](const HttpRequest& http) {
    WidgetRequest r = ReadWidgetRequest(http);
    std::string id = TextField(r.body, "id");
    return writeJSON(
        editWidget(studio, r.list, r.slot, [&](model::Value& widget) { return model::SetStackSelected(widget, id); }));
  });
}

}  // namespace corvane::server
