#include "server/state_view.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <set>

#include "base/json.h"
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

struct Placement {
  std::string unplaced;  // the JSON array, or "null" when empty
  size_t unplaced_count = 0;
  int placed = 0, installed = 0, system = 0, bundles = 0;
};

Placement CountPlacement(const SessionState& state) {
  std::set<std::string> on_layout = model::AppSet(state.working);
  Placement p;
  p.bundles = static_cast<int>(on_layout.size());
  struct Entry {
    std::string sort_key;
    const device::App* app;
  };
  std::vector<Entry> unplaced;
  for (const device::App& app : state.apps) {
    bool placed = on_layout.contains(app.bundle);
    if (app.type == "User") {
      ++p.installed;
      if (placed) {
        ++p.placed;
      } else {
        unplaced.push_back({LowerASCII(app.name), &app});
      }
    } else if (app.type == "System" && placed) {
      ++p.system;
    }
  }
  std::stable_sort(unplaced.begin(), unplaced.end(),
                   [](const Entry& a, const Entry& b) { return a.sort_key < b.sort_key; });
  p.unplaced_count = unplaced.size();
  if (unplaced.empty()) {
    p.unplaced = "null";
    return p;
  }
  p.unplaced = "[";
  for (const Entry& e : unplaced) {
    if (p.unplaced.size() > 1) p.unplaced.push_back(',');
    p.unplaced.append("{\"bundle\":");
    AppendJSONString(e.app->bundle, &p.unplaced);
    p.unplaced.append(",\"name\":");
    AppendJSONString(e.app->name, &p.unplaced);
    p.unplaced.push_back('}');
  }
  p.unplaced.push_back(']');
  return p;
}

void AppendStrings(const std::vector<std::string>& texts, std::string* out) {
  out->push_back('[');
  for (size_t i = 0; i < texts.size(); ++i) {
    if (i > 0) out->push_back(',');
    AppendJSONString(texts[i], out);
  }
  out->push_back(']');
}

const char* Bool(bool b) { return b ? "true" : "false"; }

void AppendChanges(const std::vector<PageChange>& changes, std::string* out) {
  out->push_back('[');
  for (size_t i = 0; i < changes.size(); ++i) {
    const PageChange& c = changes[i];
    if (i > 0) out->push_back(',');
    out->append("{\"added_page\":").append(Bool(c.added_page));
    out->append(",\"folders\":");
    AppendStrings(c.folders, out);
    out->append(",\"in\":");
    AppendStrings(c.in, out);
    out->append(",\"list\":").append(std::to_string(c.list));
    out->append(",\"out\":");
    AppendStrings(c.out, out);
    out->append(",\"removed_page\":").append(Bool(c.removed_page));
    out->append(",\"reordered\":").append(Bool(c.reordered));
    out->push_back('}');
  }
  out->push_back(']');
}

std::string ListText(size_t index, const Value& list, const TileNamer& namer) {
  std::string out = "{\"index\":";
  out.append(std::to_string(index)).append(",\"is_dock\":").append(Bool(index == 0)).append(",\"tiles\":[");
  auto tiles = tilesFor(static_cast<int>(index), list, namer);
  if (tiles) {
    for (size_t i = 0; i < tiles->size(); ++i) {
      if (i > 0) out.push_back(',');
      AppendTileJSON((*tiles)[i], &out);
    }
  }
  out.push_back(']');
  // The phone never sends such an entry, but a layout file may hold one;
  // the page shows it as an empty list it cannot edit.
  if (!tiles) out.append(",\"unreadable\":true");
  out.push_back('}');
  return out;
}

// A fast 128-bit fingerprint: two multiply-mix lanes fed the value's
// structure and bytes. Not a defence against crafted collisions, which
// the layouts of one's own phone have no reason to hold.
class Fingerprint {
 public:
  void Mix(uint64_t word) {
    a_ = (a_ ^ word) * 0x9E3779B97F4A7C15ull;
    a_ ^= a_ >> 31;
    b_ = (b_ + word) * 0xC2B2AE3D27D4EB4Full;
    b_ ^= b_ >> 29;
  }
  void Bytes(std::string_view bytes) {
    Mix(bytes.size());
    size_t i = 0;
    for (; i + 8 <= bytes.size(); i += 8) {
      uint64_t word;
      std::memcpy(&word, bytes.data() + i, 8);
      Mix(word);
    }
    uint64_t tail = 0;
    std::memcpy(&tail, bytes.data() + i, bytes.size() - i);
    Mix(tail);
  }
  void Walk(const model::Value& v) {
    Mix(static_cast<uint64_t>(v.type()) + 0x100);
    switch (v.type()) {
      case plist::Type::kDict:
        Mix(v.dict()->size());
        for (const auto& [key, child] : *v.dict()) {
          Bytes(key);
          Walk(child);
        }
        return;
      case plist::Type::kArray:
        Mix(v.array()->size());
        for (const model::Value& child : *v.array()) Walk(child);
        return;
      case plist::Type::kString: Bytes(*v.string()); return;
      case plist::Type::kInteger:
        Mix(v.integer()->bits);
        Mix(v.integer()->is_unsigned);
        return;
      case plist::Type::kReal: Mix(std::bit_cast<uint64_t>(*v.real())); return;
      case plist::Type::kBool: Mix(*v.boolean()); return;
      case plist::Type::kData: Bytes(v.data()->bytes); return;
      case plist::Type::kDate: Mix(std::bit_cast<uint64_t>(v.date()->seconds)); return;
    }
  }
  ListIdentity Done() const { return {a_, b_}; }

 private:
  uint64_t a_ = 0x243F6A8885A308D3ull, b_ = 0x13198A2E03707344ull;
};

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

void AppendTileJSON(const Tile& t, std::string* out) {
  // Keys in sorted order, as every JSON answer writes them.
  out->push_back('{');
  if (!t.bundle.empty()) {
    out->append("\"bundle\":");
    AppendJSONString(t.bundle, out);
    out->push_back(',');
  }
  out->append("\"id\":");
  AppendJSONString(t.id, out);
  out->append(",\"kind\":");
  AppendJSONString(t.kind, out);
  if (t.locked) out->append(",\"locked\":true");
  if (!t.members.empty()) {
    out->append(",\"members\":[");
    for (size_t i = 0; i < t.members.size(); ++i) {
      if (i > 0) out->push_back(',');
      AppendTileJSON(t.members[i], out);
    }
    out->push_back(']');
  }
  out->append(",\"name\":");
  AppendJSONString(t.name, out);
  if (!t.selected.empty()) {
    out->append(",\"selected\":");
    AppendJSONString(t.selected, out);
  }
  if (!t.size.empty()) {
    out->append(",\"size\":");
    AppendJSONString(t.size, out);
  }
  out->append(",\"slot\":").append(std::to_string(t.slot));
  if (t.stack != 0) out->append(",\"stack\":").append(std::to_string(t.stack));
  out->push_back('}');
}

ListIdentity IdentityOf(const Value& value) {
  Fingerprint f;
  f.Walk(value);
  return f.Done();
}

void StateViewCache::Prepare(const SessionState& state, const std::vector<std::string>& pinned) {
  state_ = &state;
  ++build_;
  if (state.names != names_ || pinned != pinned_) {
    tiles_.clear();
    comparisons_.clear();
    names_ = state.names;
    pinned_ = pinned;
  }
  working_ids_.clear();
  for (const Value& list : state.working) working_ids_.push_back(IdentityOf(list));
  baseline_ids_.clear();
  for (const Value& list : state.baseline) baseline_ids_.push_back(IdentityOf(list));
}

StateViewCache::CompareKey StateViewCache::KeyFor(size_t index) const {
  CompareKey key{};
  key.index = index;
  key.has_working = index < working_ids_.size();
  key.has_baseline = index < baseline_ids_.size();
  if (key.has_working) key.working = working_ids_[index];
  if (key.has_baseline) key.baseline = baseline_ids_[index];
  return key;
}

const ListComparison& StateViewCache::Compare(size_t index) {
  CompareKey key = KeyFor(index);
  auto it = comparisons_.find(key);
  if (it == comparisons_.end()) {
    const Value* old_list = key.has_baseline ? &state_->baseline[index] : nullptr;
    const Value* new_list = key.has_working ? &state_->working[index] : nullptr;
    ListComparison c;
    c.same = old_list != nullptr && new_list != nullptr && model::SameLayout(*old_list, *new_list);
    if (!c.same) {
      TileNamer namer(state_->names);
      c.change = listChange(static_cast<int>(index), old_list, new_list,
                            [&](const std::string& bundle) { return namer.displayName(bundle); });
    }
    it = comparisons_.emplace(key, Entry<ListComparison>{std::move(c)}).first;
  }
  it->second.used = build_;
  return it->second.value;
}

std::vector<int> StateViewCache::Changed() {
  std::vector<int> changed;
  size_t lists = std::max(working_ids_.size(), baseline_ids_.size());
  for (size_t i = 0; i < lists; ++i) {
    if (!Compare(i).same) changed.push_back(static_cast<int>(i));
  }
  return changed;
}

std::vector<PageChange> StateViewCache::Changes(const std::vector<int>& changed) {
  std::vector<PageChange> changes;
  if (changed.empty()) return changes;
  Fingerprint whole;
  for (const ListIdentity& id : baseline_ids_) {
    whole.Mix(id.a);
    whole.Mix(id.b);
  }
  if (folders_for_ != whole.Done()) {
    baseline_folders_ = folderCounts(state_->baseline);
    folders_for_ = whole.Done();
  }
  std::map<std::string, int> counts = baseline_folders_;
  for (int index : changed) {
    size_t i = static_cast<size_t>(index);
    PageChange change = Compare(i).change;
    change.folders = newFolders(i < state_->working.size() ? &state_->working[i] : nullptr, counts);
    changes.push_back(std::move(change));
  }
  return changes;
}

const std::string& StateViewCache::ListText(size_t index) {
  TilesKey key{working_ids_[index], index};
  auto it = tiles_.find(key);
  if (it == tiles_.end()) {
    TileNamer namer(state_->names);
    it = tiles_.emplace(key, Entry<std::string>{server::ListText(index, state_->working[index], namer)}).first;
  }
  it->second.used = build_;
  return it->second.value;
}

void StateViewCache::Sweep() {
  // Results of the lists just shown stay, and so do those of the build
  // before, which an undo brings straight back.
  size_t lists = std::max(working_ids_.size(), baseline_ids_.size());
  if (tiles_.size() + comparisons_.size() < 8 * lists + 64) return;
  std::erase_if(tiles_, [&](const auto& e) { return e.second.used + 1 < build_; });
  std::erase_if(comparisons_, [&](const auto& e) { return e.second.used + 1 < build_; });
}

std::string StateTextLocked(const SessionState& state, const ViewExtras& extras) {
  if (!state.view_cache) state.view_cache = std::make_shared<StateViewCache>();
  StateViewCache& cache = *state.view_cache;
  cache.Prepare(state, extras.pinned);
  bool loaded = !state.baseline.empty();
  std::vector<int> changed = cache.Changed();
  Placement placement = CountPlacement(state);

  // Keys in sorted order, as every JSON answer writes them.
  std::string out;
  out.reserve(64 * 1024);
  out.append("{\"changed\":[");
  for (size_t i = 0; i < changed.size(); ++i) {
    if (i > 0) out.push_back(',');
    out.append(std::to_string(changed[i]));
  }
  out.append("],\"changes\":");
  AppendChanges(cache.Changes(changed), &out);
  out.append(",\"counts\":{\"bundles\":").append(std::to_string(placement.bundles));
  out.append(",\"installed\":").append(std::to_string(placement.installed));
  out.append(",\"placed\":").append(std::to_string(placement.placed));
  out.append(",\"system\":").append(std::to_string(placement.system));
  out.append(",\"unplaced\":").append(std::to_string(placement.unplaced_count));
  out.append("},\"device\":").append(EncodeJSON(json{{"name", state.info.name},
                                                     {"ios", state.info.ios},
                                                     {"udid", state.info.udid},
                                                     {"model", state.info.model},
                                                     {"connection", state.info.connection}}));
  // Lists compare one by one, so no changed list means the same layout.
  out.append(",\"dirty\":").append(Bool(loaded && !changed.empty()));
  out.append(",\"icons\":").append(extras.icons ? *extras.icons : std::string("{}"));
  out.append(",\"last_verify\":").append(state.last_run ? EncodeJSON(*state.last_run) : std::string("null"));
  out.append(",\"lists\":[");
  for (size_t j = 0; j < state.working.size(); ++j) {
    if (j > 0) out.push_back(',');
    out.append(cache.ListText(j));
  }
  json metrics = json::object();
  for (const auto& [key, value] : state.metrics) metrics[key] = value;
  out.append("],\"metrics\":").append(EncodeJSON(metrics));
  out.append(",\"offline\":").append(Bool(state.offline));
  out.append(",\"pinned\":");
  if (extras.pinned.empty()) {
    out.append("null");
  } else {
    AppendStrings(extras.pinned, &out);
  }
  out.append(",\"redo\":").append(std::to_string(state.redo.size()));
  out.append(",\"rev\":").append(std::to_string(state.rev));
  out.append(",\"undo\":").append(std::to_string(state.undo.size()));
  out.append(",\"unplaced\":").append(placement.unplaced);
  out.append(",\"wallpaper\":");
  if (extras.wallpaper.empty()) {
    out.append("null");
  } else {
    AppendJSONString(extras.wallpaper, &out);
  }
  out.push_back('}');
  cache.Sweep();
  return out;
}

json StateJSONLocked(const SessionState& state, const std::vector<std::string>& pinned) {
  return ParseJSON(StateTextLocked(state, ViewExtras{pinned, nullptr, ""}));
}

}  // namespace corvane::server
