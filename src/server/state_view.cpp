/*
 * Turns a session's state into the JSON text that a client shows: tiles per list, changes against
 * the baseline, app counts and device details. StateTextLocked prepares the session's
 * StateViewCache, asks it for the changes and each list's text, counts the apps, and sweeps the
 * cache at the end. The cache keys its results by list content and stamps them with the build that
 * last used them, so an edit to one page leaves the other pages' texts reusable. Prepare has to
 * run before the other cache methods, which read the state pointer and identities it sets. No lock
 * is taken here although the cache behind a const state is written, so callers must keep
 * concurrent calls apart.
 */
#include "server/state_view.h"

#include <algorithm>
#include <set>

#include "base/json.h"
#include "base/text.h"
#include "model/compare.h"
#include "model/names.h"
#include "model/web_clip.h"
#include "model/widgets.h"
#include "server/changes.h"

namespace corvane::server {

namespace {

using model::Value;
using nlohmann::json;

// A missing key, a value that is not a string and an empty string all give "", so callers need one
// test before falling back to another name.
std::string NonEmptyText(const Value& item, std::string_view key) {
  const Value* v = item.Find(key);
  return v != nullptr && v->string() != nullptr ? *v->string() : "";
}

// The third entry of list 1 with prefix 't' gets "t1.2". Positions count from 0 in the raw list.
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

// An entry that is neither app, folder nor widget: a web clip, which
// moves as a whole, or one the phone names by an id alone, which Corvane
// does not know and so keeps where it is.
Tile OtherTile(std::string id, const Value& item, const TileNamer& namer) {
  Tile t;
  t.id = std::move(id);
  t.kind = "other";
  t.name = namer.otherName(item);
  t.locked = !model::IsWebClip(item);
  return t;
}

// A folder's member, told apart as a page's item would be.
// Unlike on a page, it is not locked: a folder's members all move alike.
Tile MemberTile(std::string id, const Value& item, const TileNamer& namer) {
  // Whatever is not an app, even a widget or a folder, becomes an "other" tile here.
  if (model::IsApp(item)) return AppTile(std::move(id), item, namer);
  Tile t = OtherTile(std::move(id), item, namer);
  t.locked = false;
  return t;
}

Tile FolderTile(std::string id, const Value& folder, const TileNamer& namer) {
  Tile t;
  t.id = std::move(id);
  t.kind = "folder";
  t.uid = folder.tag();
  t.name = NonEmptyText(folder, "displayName");
  if (t.name.empty()) t.name = "Folder";
  const Value* lists = folder.Find("iconLists");
  // A folder whose pages can't be read is still shown, just without members.
  if (lists == nullptr || lists->array() == nullptr) return t;
  const plist::Array& pages = *lists->array();
  for (size_t g = 0; g < pages.size(); ++g) {
    if (pages[g].array() == nullptr) continue;
    const plist::Array& page = *pages[g].array();
    for (size_t s = 0; s < page.size(); ++s) {
      if (!page[s].is_dict()) continue;
      t.members.push_back(MemberTile(t.id + "." + std::to_string(g) + "." + std::to_string(s), page[s], namer));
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
  t.uid = widget.tag();
  // Members are listed only when there is more than one widget. Their ids come from the element
  // itself, not from its position as in folders.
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

// `installed` and `placed` count listed apps of type "User", `system` counts listed "System" apps
// that are on the layout, and `bundles` counts the distinct bundles on the working layout, listed
// or not.
struct Placement {
  std::string unplaced;  // the JSON array, or "null" when empty
  size_t unplaced_count = 0;
  int placed = 0, installed = 0, system = 0, bundles = 0;
};

// Without the phone's listing, the apps of its own layout are the ones
// known to be installed: those the working layout dropped stay in the tray,
// so a deleted page's apps can be placed again.
std::vector<device::App> DroppedWhileUnlisted(const SessionState& state, const std::set<std::string>& on_layout) {
  std::vector<device::App> dropped;
  if (!state.apps_unknown) return dropped;
  std::set<std::string> listed;
  for (const device::App& app : state.apps) listed.insert(app.bundle);
  for (const std::string& bundle : model::AppSet(state.baseline)) {
    // Skipping bundles that are on the layout or already in state.apps keeps an app from being
    // offered while it is placed, or from being offered twice.
    if (on_layout.contains(bundle) || listed.contains(bundle)) continue;
    auto name = state.names.find(bundle);
    device::App app;
    app.bundle = bundle;
    app.name = name != state.names.end() ? name->second : model::AppName(bundle);
    app.type = "User";
    dropped.push_back(std::move(app));
  }
  return dropped;
}

Placement CountPlacement(const SessionState& state) {
  std::set<std::string> on_layout = model::AppSet(state.working);
  // Must live as long as `unplaced` below, whose entries hold pointers into it and into
  // state.apps.
  const std::vector<device::App> dropped = DroppedWhileUnlisted(state, on_layout);
  Placement p;
  p.bundles = static_cast<int>(on_layout.size());
  struct Entry {
    std::string sort_key;
    const device::App* app;
  };
  std::vector<Entry> unplaced;
  for (const device::App& app : state.apps) {
    bool placed = on_layout.contains(app.bundle);
    // Only "User" apps can end up in the tray from the listing. A "System" app missing from the
    // layout is neither counted nor offered, and other types are passed over.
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
  // Dropped apps join the tray without raising `installed`, so the unplaced count can be larger
  // than installed minus placed: with an empty listing and two dropped apps the counts are 0, 0
  // and 2.
  for (const device::App& app : dropped) unplaced.push_back({LowerASCII(app.name), &app});
  // The sort is stable, so apps whose lower-cased names are equal keep their order: listed ones
  // first, then dropped ones.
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

// Keys are written by hand in sorted order, so a new one must go in at its alphabetical place.
// `list` and `was` are left out when unset, while the arrays are written even when empty.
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
    if (c.list) out->append(",\"list\":").append(std::to_string(*c.list));
    out->append(",\"moved\":").append(Bool(c.moved));
    out->append(",\"out\":");
    AppendStrings(c.out, out);
    out->append(",\"removed_folders\":");
    AppendStrings(c.removed_folders, out);
    out->append(",\"removed_page\":").append(Bool(c.removed_page));
    out->append(",\"removed_widgets\":");
    AppendStrings(c.removed_widgets, out);
    out->append(",\"reordered\":").append(Bool(c.reordered));
    if (c.was) out->append(",\"was\":").append(std::to_string(*c.was));
    out->push_back('}');
  }
  out->push_back(']');
}

// A list that can't be read gives an empty "tiles" array plus the "unreadable" mark, which tells
// it apart from a page that is merely empty.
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

}  // namespace

// An unknown bundle and one stored with an empty name both answer "", and displayName then falls
// back to model::AppName.
std::string TileNamer::Installed(const std::string& bundle) const {
  auto it = installed_.find(bundle);
  return it == installed_.end() ? "" : it->second;
}

std::string TileNamer::displayName(const std::string& bundle) const {
  std::string name = Installed(bundle);
  return name.empty() ? model::AppName(bundle) : name;
}

// The item's own displayName wins, then the installed name, then the name model::AppName gives for
// the bundle. Only an item without a bundle gets model::Label.
std::string TileNamer::niceName(const Value& item) const {
  std::string name = NonEmptyText(item, "displayName");
  if (!name.empty()) return name;
  std::string bundle = model::BundleOf(item);
  if (bundle.empty()) return model::Label(item);
  return displayName(bundle);
}

// Follows the same steps as niceName, but an item with neither name nor bundle gets a fixed text.
std::string TileNamer::otherName(const Value& item) const {
  std::string name = NonEmptyText(item, "displayName");
  if (!name.empty()) return name;
  std::string bundle = model::BundleOf(item);
  if (bundle.empty()) return "Home Screen item";
  return displayName(bundle);
}

std::string TileNamer::widgetName(const Value& item) const {
  // The container comes first, so a widget takes the installed name of the app that holds it
  // before that of its own bundle. A bundle with no installed name is passed over rather than
  // shown raw.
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
  // A stack with no installed name of its own is named after its first element. Taking front()
  // requires that IsStack holds only for items with a non-empty "elements" array.
  if (model::IsStack(item)) return widgetName(item.Find("elements")->array()->front());
  return model::WidgetLabel(item);
}

// Answers nullopt for a list that is not an array, and an empty vector for an array without usable
// items; ListText relies on that difference.
std::optional<std::vector<Tile>> tilesFor(int index, const Value& list, const TileNamer& namer) {
  if (list.array() == nullptr) return std::nullopt;
  std::vector<Tile> tiles;
  const plist::Array& items = *list.array();
  for (size_t p = 0; p < items.size(); ++p) {
    const Value& item = items[p];
    // Entries that are not dictionaries give no tile but still advance `p`, so tile ids and slots
    // remain positions in the raw list, not in the returned vector.
    if (!item.is_dict()) continue;
    if (model::IsFolder(item)) {
      tiles.push_back(FolderTile(TileID('t', index, p), item, namer));
    } else if (model::IsApp(item)) {
      tiles.push_back(AppTile(TileID('t', index, p), item, namer));
    } else if (model::IsWidget(item)) {
      tiles.push_back(WidgetTile(TileID('w', index, p), item, namer));
      // Only widget tiles get their slot set here; the other kinds keep the default that Tile
      // gives it.
      tiles.back().slot = static_cast<int>(p);
    } else {
      tiles.push_back(OtherTile(TileID('x', index, p), item, namer));
    }
  }
  return tiles;
}

// Empty texts, an empty member list, a false `locked` and a zero `stack` or `uid` are left out,
// while id, kind, name and slot are always written. Members go through the same function, so they
// follow the same rules.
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
  if (t.uid != 0) out->append(",\"uid\":").append(std::to_string(t.uid));
  out->push_back('}');
}

void StateViewCache::Prepare(const SessionState& state, const std::vector<std::string>& pinned) {
  // Only the address is kept, so `state` must stay alive and unchanged until the calls that follow
  // this Prepare are done.
  state_ = &state;
  ++build_;
  // List texts, comparisons and changes contain display names, so they are dropped when the names
  // change. Tokens stay, since they are worked out from the list alone.
  if (state.names != names_ || pinned != pinned_) {
    tiles_.clear();
    comparisons_.clear();
    changes_for_.reset();
    names_ = state.names;
    pinned_ = pinned;
  }
  working_ids_.clear();
  for (const Value& list : state.working) working_ids_.push_back(IdentityOf(list));
  baseline_ids_.clear();
  for (const Value& list : state.baseline) baseline_ids_.push_back(IdentityOf(list));
}

// A negative index means the page is missing on that side, and CompareLists then gets a null
// pointer for it. The reference points into comparisons_, so it holds only until Prepare clears
// the entry or Sweep drops it.
const ListComparison& StateViewCache::Compare(int baseline, int working) {
  // Value-initialised so that the identity of a missing side is the same in each key; leftover
  // values there would make equal lookups miss.
  CompareKey key{};
  key.has_baseline = baseline >= 0;
  key.has_working = working >= 0;
  if (key.has_baseline) key.baseline = baseline_ids_[static_cast<size_t>(baseline)];
  if (key.has_working) key.working = working_ids_[static_cast<size_t>(working)];
  auto it = comparisons_.find(key);
  if (it == comparisons_.end()) {
    TileNamer namer(state_->names);
    ListComparison c = CompareLists(key.has_baseline ? &state_->baseline[static_cast<size_t>(baseline)] : nullptr,
                                    key.has_working ? &state_->working[static_cast<size_t>(working)] : nullptr,
                                    [&](const std::string& bundle) { return namer.displayName(bundle); });
    it = comparisons_.emplace(key, Entry<ListComparison>{std::move(c)}).first;
  }
  // Stamped on a hit as well as on a miss, because Sweep judges entries by their last use, not by
  // when they were made.
  it->second.used = build_;
  return it->second.value;
}

// Both sides share one store keyed by content, so a page that is the same in the baseline and the
// working layout is split into tokens once.
const std::vector<std::string>& StateViewCache::Tokens(Side side, size_t index) {
  const bool old = side == Side::kBaseline;
  const ListIdentity& id = old ? baseline_ids_[index] : working_ids_[index];
  auto it = tokens_.find(id);
  if (it == tokens_.end()) {
    const Value& list = old ? state_->baseline[index] : state_->working[index];
    it = tokens_.emplace(id, Entry<std::vector<std::string>>{ItemTokens(list)}).first;
  }
  it->second.used = build_;
  return it->second.value;
}

const std::vector<PageChange>& StateViewCache::Changes() {
  std::pair<ListIdentity, ListIdentity> layouts{IdentityOf(baseline_ids_), IdentityOf(working_ids_)};
  // Only the latest pair of layouts is remembered. Going back to an earlier layout matches the
  // pages again, but can still reuse stored tokens and comparisons.
  if (changes_for_ == layouts) return changes_;
  // The folder counts depend on the baseline alone, so edits to the working layout don't cause a
  // recount.
  if (folders_for_ != layouts.first) {
    baseline_folders_ = folderCounts(state_->baseline);
    folders_for_ = layouts.first;
  }
  PageMatch match = MatchPages(baseline_ids_, working_ids_,
                               [this](Side side, size_t index) -> const std::vector<std::string>& {
                                 return Tokens(side, index);
                               });
  TileNamer namer(state_->names);
  ChangeInputs inputs{state_->baseline,
                      state_->working,
                      match,
                      [this](int b, int w) -> const ListComparison& { return Compare(b, w); },
                      baseline_folders_,
                      [&namer](const Value& widget) { return namer.widgetName(widget); }};
  changes_ = PageChanges(inputs);
  // Set only after PageChanges has returned, so if it throws, the remembered pair still belongs to
  // the old changes_.
  changes_for_ = layouts;
  return changes_;
}

// Records without a `list` add nothing, and the rest come out in ascending order: records with
// lists 3, none and 1 give 1, 3.
std::vector<int> ChangedLists(const std::vector<PageChange>& changes) {
  std::vector<int> lists;
  for (const PageChange& change : changes) {
    if (change.list) lists.push_back(*change.list);
  }
  std::sort(lists.begin(), lists.end());
  return lists;
}

// Returns a copy, so the result stays valid whatever the cache does next. Each call counts as a
// build of its own for the ages that Sweep reads, though it does not sweep.
std::vector<PageChange> ChangesLocked(const SessionState& state, const std::vector<std::string>& pinned) {
  if (!state.view_cache) state.view_cache = std::make_shared<StateViewCache>();
  state.view_cache->Prepare(state, pinned);
  return state.view_cache->Changes();
}

namespace {

// Folds the item tags into one number in which their order counts. ListText needs it in its key
// because folder and widget tags are written out as "uid", so a text made for other tags would
// carry the wrong ones.
uint64_t TagsOf(const Value& list) {
  uint64_t h = 1469598103934665603ull;
  if (const plist::Array* items = list.array()) {
    for (const Value& item : *items) h = (h ^ item.tag()) * 1099511628211ull;
  }
  return h;
}

}  // namespace

const std::string& StateViewCache::ListText(size_t index) {
  // The index is part of the key because the text contains it: the same list moved from page 1 to
  // page 2 has tile ids starting "t2." instead of "t1.".
  TilesKey key{working_ids_[index], index, TagsOf(state_->working[index])};
  auto it = tiles_.find(key);
  if (it == tiles_.end()) {
    TileNamer namer(state_->names);
    // The qualifier picks the free function; the bare name would find this method instead.
    it = tiles_.emplace(key, Entry<std::string>{server::ListText(index, state_->working[index], namer)}).first;
  }
  it->second.used = build_;
  return it->second.value;
}

void StateViewCache::Sweep() {
  // Results of the lists just shown stay, and so do those of the build
  // before, which an undo brings straight back.
  size_t lists = std::max(working_ids_.size(), baseline_ids_.size());
  // Small caches are left alone. With 10 lists in the larger layout, nothing is dropped until the
  // three stores together hold 12 * 10 + 64 = 184 entries.
  if (tiles_.size() + comparisons_.size() + tokens_.size() < 12 * lists + 64) return;
  // In build 9, entries last used in build 8 or 9 stay and those from build 7 or earlier go.
  // Adding on the left also avoids subtracting from the build number.
  auto stale = [&](const auto& e) { return e.second.used + 1 < build_; };
  std::erase_if(tiles_, stale);
  std::erase_if(comparisons_, stale);
  std::erase_if(tokens_, stale);
}

namespace {

// The drift section's record: when Corvane last knew the layout, and a
// row per change, apps named by the installed names.
json DriftJSON(const SessionState::Drift& drift, const std::map<std::string, std::string>& names) {
  TileNamer namer(names);
  json rows = json::array();
  for (const DriftRow& row : drift.rows) {
    // A row with a bundle is named the way tiles are; without one, the name stored in the row is
    // used.
    json r = {{"kind", KindName(row.kind)}, {"name", row.bundle.empty() ? row.name : namer.displayName(row.bundle)}};
    if (!row.detail.empty()) r["detail"] = row.detail;
    if (row.into) r["into"] = true;
    // `list` and `was` are always present, as null when unset, whereas `detail` and `into` appear
    // only when they say something.
    r["list"] = row.list ? json(*row.list) : json(nullptr);
    r["was"] = row.was ? json(*row.was) : json(nullptr);
    rows.push_back(std::move(r));
  }
  return {{"since", drift.since}, {"rows", std::move(rows)}};
}

}  // namespace

std::string StateTextLocked(const SessionState& state, const ViewExtras& extras) {
  // The cache is made on first use and stays with the session, so later calls can reuse its texts.
  if (!state.view_cache) state.view_cache = std::make_shared<StateViewCache>();
  StateViewCache& cache = *state.view_cache;
  cache.Prepare(state, extras.pinned);
  // With an empty baseline there is nothing to compare against, so "dirty" is false even if there
  // are change records.
  bool loaded = !state.baseline.empty();
  const std::vector<PageChange>& changes = cache.Changes();
  std::vector<int> changed = ChangedLists(changes);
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
  AppendChanges(changes, &out);
  out.append(",\"counts\":{\"bundles\":").append(std::to_string(placement.bundles));
  out.append(",\"installed\":").append(std::to_string(placement.installed));
  out.append(",\"placed\":").append(std::to_string(placement.placed));
  out.append(",\"system\":").append(std::to_string(placement.system));
  out.append(",\"unplaced\":").append(std::to_string(placement.unplaced_count));
  // The order of this initialiser doesn't matter, as nlohmann::json keeps object keys sorted by
  // itself. Only the keys appended by hand need care.
  out.append("},\"device\":").append(EncodeJSON(json{{"name", state.info.name},
                                                     {"ios", state.info.ios},
                                                     {"udid", state.info.udid},
                                                     {"model", state.info.model},
                                                     {"connection", state.info.connection}}));
  // Every page of one layout is matched to a page of the other, the same
  // and in the same order, exactly when there is no record.
  out.append(",\"dirty\":").append(Bool(loaded && !changes.empty()));
  out.append(",\"drift\":").append(state.drift ? EncodeJSON(DriftJSON(*state.drift, state.names)) : "null");
  // The whole set's version names the one address all icons come from
  // together (files.h), so a page asks for them in one request.
  out.append(",\"icon_set\":");
  if (extras.icons && !extras.icons->set.empty()) {
    AppendJSONString(extras.icons->set, &out);
  } else {
    out.append("null");
  }
  // The icons' text goes in unquoted, so it must already be a complete JSON value; "{}" stands for
  // no icons.
  out.append(",\"icons\":").append(extras.icons ? extras.icons->json : std::string("{}"));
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
  // Already JSON from CountPlacement, either an array or "null", so it must not be quoted again.
  out.append(",\"unplaced\":").append(placement.unplaced);
  out.append(",\"wallpaper\":");
  if (extras.wallpaper.empty()) {
    out.append("null");
  } else {
    AppendJSONString(extras.wallpaper, &out);
  }
  out.push_back('}');
  // Runs last, once the list texts have been copied into `out`. `changes` still refers to
  // changes_, which sweeping does not touch.
  cache.Sweep();
  return out;
}

// Parses the finished text instead of building a second tree, so both forms have the same content.
// No icons or wallpaper are passed, so "icon_set" and "wallpaper" are null and "icons" is an empty
// object.
json StateJSONLocked(const SessionState& state, const std::vector<std::string>& pinned) {
  return ParseJSON(StateTextLocked(state, ViewExtras{pinned, nullptr, ""}));
}

}  // namespace corvane::server
