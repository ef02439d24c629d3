#include "server/studio.h"

#include <cmath>
#include <set>

#include "base/json.h"
#include "base/random.h"
#include "model/copy.h"
#include "net/services.h"
#include "model/layout_file.h"
#include "server/friendly.h"
#include "server/state_view.h"

namespace corvane::server {

namespace {

// A metric as a whole number; absent, non-finite or absurd values count as
// 0 so the callers' fallbacks apply.
int TruncatedMetric(const Metrics& metrics, std::string_view key) {
  auto it = metrics.find(key);
  if (it == metrics.end() || !std::isfinite(it->second)) return 0;
  double v = std::trunc(it->second);
  return v < 0 || v > 100000 ? 0 : static_cast<int>(v);
}

}  // namespace

void SessionState::pushUndoLocked(model::Layout snapshot) {
  undo.push_back(std::move(snapshot));
  while (undo.size() > kMaxUndo) undo.pop_front();
}

void SessionState::commitLocked(model::Layout snapshot) {
  if (!snapshot.empty()) pushUndoLocked(std::move(snapshot));
  redo.clear();
  drift.reset();
  ++rev;
  // With redo gone, an app placed again cannot be taken off by history.
  if (!removed.empty()) {
    std::set<std::string> placed = model::AppItemSet(working);
    std::erase_if(removed, [&](const std::string& bundle) { return placed.contains(bundle); });
  }
}

std::vector<std::string> SessionState::RemovedLocked() const {
  if (removed.empty()) return {};
  std::set<std::string> placed = model::AppItemSet(working);
  std::vector<std::string> out;
  for (const std::string& bundle : removed) {
    if (!placed.contains(bundle)) out.push_back(bundle);
  }
  return out;
}

void SessionState::TagItemsLocked() {
  std::set<uint64_t> seen;
  for (model::Value& list : working) {
    plist::Array* items = list.array();
    if (items == nullptr) continue;
    for (model::Value& item : *items) {
      if (!model::IsFolder(item) && !model::IsWidget(item)) continue;
      if (item.tag() == 0 || !seen.insert(item.tag()).second) {
        item.set_tag(++last_tag);
        seen.insert(item.tag());
      }
    }
  }
}

const char* SessionState::BusySentenceLocked() const {
  if (applying) return kBusySentence;
  if (reading) return kReadingSentence;
  return nullptr;
}

int SessionState::cellsPerPage() const {
  int columns = TruncatedMetric(metrics, "homeScreenIconColumns");
  int rows = TruncatedMetric(metrics, "homeScreenIconRows");
  return (columns < 1 ? 4 : columns) * (rows < 1 ? 6 : rows);
}

int SessionState::folderPerPage() const {
  int per_page = TruncatedMetric(metrics, "homeScreenIconFolderRows") *
                 TruncatedMetric(metrics, "homeScreenIconFolderColumns");
  return per_page < 1 ? 9 : per_page;
}

Result<std::unique_ptr<Studio>> Studio::New(std::shared_ptr<store::Store> store) {
  auto bytes = SecureRandomBytes(32);
  if (!bytes) return bytes.error();
  // /dev/null is never a folder, so every path under it fails with the
  // store's own sentences and every listing is empty.
  std::string catalog_path;
  if (!store) {
    store = std::make_shared<store::Store>("/dev/null");
  } else {
    catalog_path = store->Root() + "/catalog.json";
  }
  // The endpoint is read at each lookup, so a hand-edited setting counts
  // from the next arrangement on.
  auto address = [prefs = store](net::Service service) {
    return net::ServiceAddress(service, prefs->LoadPrefs().services);
  };
  std::shared_ptr<net::Client> client = net::CurlClient();
  auto catalog = catalog::Catalog::Load(std::move(catalog_path), client,
                                        [address] { return address(net::Service::kLookup); });
  auto updates = std::make_unique<update::Checker>(client, [address] { return address(net::Service::kUpdate); },
                                                   update::BuildVersion());
  return std::unique_ptr<Studio>(
      new Studio(HexLower(*bytes), std::move(store), std::move(catalog), std::move(updates)));
}

ViewExtras Studio::Extras() const {
  return ViewExtras{store_->LoadPrefs().pinned, store_->KnownIcons(), store_->WallpaperVersion()};
}

std::string Studio::StateText() const {
  ViewExtras extras = Extras();
  return WithState([&](const SessionState& s) { return StateTextLocked(s, extras); });
}

nlohmann::json Studio::StateJSON() const { return ParseJSON(StateText()); }

Studio::~Studio() { WaitForLoad(); }

void Studio::Begin(Loader loader) {
  std::thread finished;
  {
    std::lock_guard<std::mutex> lock(lmu_);
    if (loading_) return;
    if (loader) loader_ = std::move(loader);
    if (!loader_) return;
    loading_ = true;
    prog_ = {"loading", "Looking for an iPhone\u2026", ""};
    // The previous run has already left its last locked step, so joining
    // its thread below cannot wait on us.
    finished = std::move(loader_thread_);
    loader_thread_ = std::thread(&Studio::RunLoader, this, loader_);
  }
  if (finished.joinable()) finished.join();
}

void Studio::RunLoader(Loader loader) {
  auto result = loader([this](const std::string& step) {
    std::lock_guard<std::mutex> lock(lmu_);
    prog_.step = step;
  });
  std::lock_guard<std::mutex> lock(lmu_);
  loading_ = false;
  if (result) {
    prog_ = {"ready", "", ""};
  } else {
    prog_ = {"error", "", Friendly(result.error())};
  }
}

void Studio::Ready() {
  std::lock_guard<std::mutex> lock(lmu_);
  prog_ = {"ready", "", ""};
}

LoadProgress Studio::Progress() const {
  std::lock_guard<std::mutex> lock(lmu_);
  return prog_;
}

void Studio::WaitForLoad() {
  std::thread running;
  {
    std::lock_guard<std::mutex> lock(lmu_);
    running = std::move(loader_thread_);
  }
  if (running.joinable()) running.join();
}

Result<void> Studio::StoreReadLayout(model::Layout layout, const device::Entry* entry, const device::Info& info,
                                     Metrics metrics, bool offline) {
  std::lock_guard<std::mutex> lock(mu_);
  if (state_.applying) return Error(kBusySentence, ErrorKind::kBusy);
  // What was removed on purpose stays known across a refresh of the same
  // phone, whose App Library may still hold those apps.
  if (entry == nullptr || entry->udid != state_.entry.udid) state_.removed.clear();
  if (entry != nullptr) state_.entry = *entry;
  state_.info = info;
  state_.working = model::DeepCopy(layout);
  state_.TagItemsLocked();
  state_.baseline = std::move(layout);
  state_.metrics = std::move(metrics);
  state_.offline = offline;
  state_.drift.reset();
  // Tile IDs drawn from the layout this replaces would name other items.
  ++state_.rev;
  return {};
}

Result<void> Studio::LoadFixture(const std::string& path, const ProgressFn& progress) {
  model::Layout layout = TRY(model::LoadBackup(path));
  // The images already cached get their versions now, once, so the editor
  // can keep them; nothing looks at the files again while the view is built.
  for (const std::string& bundle : model::AppSet(layout)) (void)store_->HasIcon(bundle);
  store_->NoteWallpaper();
  icon_set_.Prepare(*store_);
  TRY(StoreReadLayout(std::move(layout), nullptr, device::Info{"Fixture", "offline", "fixture", "", ""},
                      DefaultMetrics(), true));
  if (progress) {
    progress("Loaded the test layout " + path +
             ". This is offline mode, so nothing will be written to an iPhone.");
  }
  return {};
}

}  // namespace corvane::server
