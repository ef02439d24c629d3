#include "server/state_view.h"

#include <algorithm>
#include <set>

#include "base/text.h"
#include "model/compare.h"
#include "model/names.h"
#include "model/widgets.h"
#include "server/changes.h"

namespace corvane::server {

namespace {

using model::Value;
using nlohmann::json;

std::string NonEmptyText(const Value& item, std::string_view key) {
  const Value* v = item.Find(key);
  return v != nullptr && v->string() != nullptr ? *v->string() : "";
}

std::string TileID(char prefix, int list, size_t position) {
  return prefix + std::to_string(list) + "." + std::to_string(position);
}

Tile AppTile(std::string id, const Value& item, const TileNamer& namer) {
  Tile t;
  t.id = std::move(id);
  t.kind = "app";
  t.name = namer.niceName(item);
  t.bundle = model::BundleOf(item);
  return t;
}

Tile FolderTile(std::string id, const Value& folder, const TileNamer& namer) {
  Tile t;
  t.id = std::move(id);
  t.kind = "folder";
  t.name = NonEmptyText(folder, "displayName");
  if (t.name.empty()) t.name = "Folder";
  const Value* lists = folder.Find("iconLists");
  if (lists == nullptr || lists->array() == nullptr) return t;
  const plist::Array& pages = *lists->array();
  for (size_t g = 0; g < pages.size(); ++g) {
    if (pages[g].array() == nullptr) continue;
    const plist::Array& page = *pages[g].array();
    for (size_t s = 0; s < page.size(); ++s) {
      if (!page[s].is_dict()) continue;
      t.members.push_back(AppTile(t.id + "." + std::to_string(g) + "." + std::to_string(s), page[s], namer));
    }
  }
  return t;
}

Tile WidgetTile(std::string id, const Value& widget, const TileNamer& namer) {
  Tile t;
  t.id = std::move(id);
  t.kind = "widget";
  t.name = namer.widgetName(widget);
  t.bundle = model::WidgetBundle(widget);
  t.size = model::WidgetSize(widget);
  t.stack = model::WidgetCount(widget);
  t.selected = model::StackSelected(widget);
  t.locked = true;
  if (t.stack > 1) {
    for (const Value& element : model::WidgetElements(widget)) {
      Tile m;
      m.id = model::ElementID(element);
      m.kind = "widget";
      m.name = namer.widgetName(element);
      m.bundle = model::WidgetBundle(element);
      t.members.push_back(std::move(m));
    }
  }
  return t;
}

json ListsJSON(const model::Layout& working, const TileNamer& namer) {
  json lists = json::array();
  for (size_t j = 0; j < working.size(); ++j) {
    json list = {{"index", j}, {"is_dock", j == 0}};
    auto tiles = tilesFor(static_cast<int>(j), working[j], namer);
    json encoded = json::array();
    if (tiles) {
      for (const Tile& t : *tiles) encoded.push_back(TileJSON(t));
    } else {
      // The phone never sends such an entry, but a layout file may hold one;
      // the page shows it as an empty list it cannot edit.
      list["unreadable"] = true;
    }
    list["tiles"] = std::move(encoded);
    lists.push_back(std::move(list));
  }
  return lists;
}

struct Placement {
  json unplaced = json::array();
  int placed = 0, installed = 0, system = 0, bundles = 0;
};

Placement CountPlacement(const SessionState& state) {
  std::set<std::string> on_layout = model::AppSet(state.working);
  Placement p;
  p.bundles = static_cast<int>(on_layout.size());
  struct Entry {
    std::string sort_key, name, bundle;
  };
  std::vector<Entry> unplaced;
  for (const device::App& app : state.apps) {
    bool placed = on_layout.contains(app.bundle);
    if (app.type == "User") {
      ++p.installed;
      if (placed) {
        ++p.placed;
      } else {
        unplaced.push_back({LowerASCII(app.name), app.name, app.bundle});
      }
    } else if (app.type == "System" && placed) {
      ++p.system;
    }
  }
  std::stable_sort(unplaced.begin(), unplaced.end(),
                   [](const Entry& a, const Entry& b) { return a.sort_key < b.sort_key; });
  for (Entry& e : unplaced) {
    json entry = json::object();
    entry["bundle"] = std::move(e.bundle);
    entry["name"] = std::move(e.name);
    p.unplaced.push_back(std::move(entry));
  }
  return p;
}

json ChangesJSON(const std::vector<PageChange>& changes) {
  json out = json::array();
  for (const PageChange& c : changes) {
    out.push_back({{"list", c.list},
                   {"in", c.in},
                   {"out", c.out},
                   {"reordered", c.reordered},
                   {"added_page", c.added_page},
                   {"removed_page", c.removed_page},
                   {"folders", c.folders}});
  }
  return out;
}

}  // namespace

std::string TileNamer::Installed(const std::string& bundle) const {
  auto it = installed_.find(bundle);
  return it == installed_.end() ? "" : it->second;
}

std::string TileNamer::displayName(const std::string& bundle) const {
  std::string name = Installed(bundle);
  return name.empty() ? model::AppName(bundle) : name;
}

std::string TileNamer::niceName(const Value& item) const {
  std::string name = NonEmptyText(item, "displayName");
  if (!name.empty()) return name;
  std::string bundle = model::BundleOf(item);
  if (bundle.empty()) return model::Label(item);
  return displayName(bundle);
}

std::string TileNamer::otherName(const Value& item) const {
  std::string name = NonEmptyText(item, "displayName");
  if (!name.empty()) return name;
  std::string bundle = model::BundleOf(item);
  if (bundle.empty()) return "Home Screen item";
  return displayName(bundle);
}

std::string TileNamer::widgetName(const Value& item) const {
  for (std::string_view key : {"containerBundleIdentifier", "bundleIdentifier"}) {
    std::string bundle = NonEmptyText(item, key);
    if (bundle.empty()) continue;
    std::string name = Installed(bundle);
    if (!name.empty()) return name;
  }
  std::string provider = model::WidgetBundle(item);
  if (!provider.empty()) {
    std::string name = Installed(provider);
    if (!name.empty()) return name;
  }
  if (model::IsStack(item)) return widgetName(item.Find("elements")->array()->front());
  return model::WidgetLabel(item);
}

std::optional<std::vector<Tile>> tilesFor(int index, const Value& list, const TileNamer& namer) {
  if (list.array() == nullptr) return std::nullopt;
  std::vector<Tile> tiles;
  const plist::Array& items = *list.array();
  for (size_t p = 0; p < items.size(); ++p) {
    const Value& item = items[p];
    if (!item.is_dict()) continue;
    if (model::IsFolder(item)) {
      tiles.push_back(FolderTile(TileID('t', index, p), item, namer));
    } else if (model::IsApp(item)) {
      tiles.push_back(AppTile(TileID('t', index, p), item, namer));
    } else if (model::IsWidget(item)) {
      tiles.push_back(WidgetTile(TileID('w', index, p), item, namer));
      tiles.back().slot = static_cast<int>(p);
    } else {
      Tile t;
      t.id = TileID('x', index, p);
      t.kind = "other";
      t.name = namer.otherName(item);
      t.locked = true;
      tiles.push_back(std::move(t));
    }
  }
  return tiles;
}

json TileJSON(const Tile& t) {
  // Built member by member: nlohmann's initializer lists copy every value,
  // and this runs for every tile of every request.
  json out = json::object();
  out["id"] = t.id;
  out["kind"] = t.kind;
  out["name"] = t.name;
  out["slot"] = t.slot;
  if (!t.bundle.empty()) out["bundle"] = t.bundle;
  if (!t.size.empty()) out["size"] = t.size;
  if (t.stack != 0) out["stack"] = t.stack;
  if (t.locked) out["locked"] = true;
  if (!t.selected.empty()) out["selected"] = t.selected;
  if (!t.members.empty()) {
    json members = json::array();
    for (const Tile& m : t.members) members.push_back(TileJSON(m));
    out["members"] = std::move(members);
  }
  return out;
}

json StateJSONLocked(const SessionState& state, const std::vector<std::string>& pinned) {
  TileNamer namer(state.names);
  bool loaded = !state.baseline.empty();
  std::vector<int> changed = changedPages(state.baseline, state.working);
  auto display = [&](const std::string& bundle) { return namer.displayName(bundle); };
  Placement placement = CountPlacement(state);
  json metrics = json::object();
  for (const auto& [key, value] : state.metrics) metrics[key] = value;
  json doc = {
      {"rev", state.rev},
      {"undo", state.undo.size()},
      {"redo", state.redo.size()},
      // Lists compare one by one, so no changed list means the same layout.
      {"dirty", loaded && !changed.empty()},
      {"changed", changed},
      {"changes", ChangesJSON(pageChanges(state.baseline, state.working, changed, display))},
      {"device",
       {{"name", state.info.name},
        {"ios", state.info.ios},
        {"udid", state.info.udid},
        {"model", state.info.model},
        {"connection", state.info.connection}}},
      {"metrics", std::move(metrics)},
      {"lists", ListsJSON(state.working, namer)},
      {"offline", state.offline},
      {"unplaced", placement.unplaced.empty() ? json(nullptr) : placement.unplaced},
      {"pinned", pinned.empty() ? json(nullptr) : json(pinned)},
      {"counts",
       {{"placed", placement.placed},
        {"installed", placement.installed},
        {"unplaced", placement.unplaced.size()},
        {"system", placement.system},
        {"bundles", placement.bundles}}},
      {"last_verify", state.last_run ? *state.last_run : json(nullptr)},
  };
  return doc;
}

}  // namespace corvane::server
