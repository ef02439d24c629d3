// Reading the phone into the session, and the editor's re-read.
//
// All talk with the phone happens without the session lock; the lock is
// held only to mark the read and for the two short stores (the layouts,
// then the installed apps). While the read is marked, changes are refused
// as busy: the read would replace anything answered `ok` meanwhile. The
// icon download that follows is not part of it.

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>
#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "device/apps.h"
#include "device/discovery.h"
#include "device/springboard.h"
#include "model/copy.h"
#include "server/friendly.h"
#include "server/http_types.h"
#include "server/state_view.h"
#include "server/studio.h"

namespace corvane::server {

using IconReconnect = std::function<Result<device::Springboard>()>;

namespace {

constexpr int kIconProgressEvery = 75;
// Connections that fetch icons at once: a phone answers each request
// after a delay of its own (some 15 ms over USB), so three in flight take
// about a third of the time; more gain little and load the phone.
constexpr int kIconConnections = 3;

void Say(const ProgressFn& progress, const std::string& line) {
  if (progress) progress(line);
}

std::string Counted(const char* before, size_t n, const char* after) {
  std::string text = before;
  text.append(std::to_string(n)).append(after);
  return text;
}

// The icons being fetched. Fetchers take the next request in order and
// leave each answer in its slot; the one writer takes the answers in
// order, so the cache is written and progress told as with one connection.
// A fetcher waits rather than run more than kAhead icons ahead of the
// writer: a reply may be tens of megabytes, and answers held behind one
// slow icon must not pile up in memory.
class IconQueue {
 public:
  static constexpr size_t kAhead = 8;

  explicit IconQueue(size_t count) : answers_(count) {}

  // The index of the next icon to ask for; false when all are taken.
  bool Take(size_t* index) {
    std::unique_lock lock(mu_);
    changed_.wait(lock, [&] { return next_ < awaited_ + kAhead || next_ >= answers_.size(); });
    if (next_ >= answers_.size()) return false;
    *index = next_++;
    return true;
  }
  void Settle(size_t index, std::optional<std::string> png) {
    std::lock_guard lock(mu_);
    answers_[index] = std::move(png);
    settled_.insert(index);
    changed_.notify_all();
  }
  void Join() {
    std::lock_guard lock(mu_);
    ++fetchers_;
  }
  void Leave() {
    std::lock_guard lock(mu_);
    --fetchers_;
    changed_.notify_all();
  }
  // The answer for `index`, once it is there; nothing when it failed, or
  // when every fetcher has left without asking for it.
  std::optional<std::string> Await(size_t index) {
    std::unique_lock lock(mu_);
    changed_.wait(lock, [&] { return settled_.contains(index) || fetchers_ == 0; });
    awaited_ = std::max(awaited_, index + 1);
    changed_.notify_all();
    return std::move(answers_[index]);
  }

 private:
  std::mutex mu_;
  std::condition_variable changed_;
  std::vector<std::optional<std::string>> answers_;
  std::set<size_t> settled_;
  size_t next_ = 0;
  size_t awaited_ = 0;  // icons the writer has taken
  int fetchers_ = 0;
};

// One connection's share of the icons. A failure that closed the
// connection (a slow reply, say) opens a new one, once, so one slow icon
// does not cost all the others; a connection that cannot go on leaves the
// rest to the others.
void FetchOn(device::Springboard& springboard, const IconReconnect& reconnect, const std::vector<std::string>& missing,
             IconQueue& queue) {
  bool reconnected = false;
  for (;;) {
    if (!springboard.IsOpen()) {
      if (reconnected) break;
      reconnected = true;
      Result<device::Springboard> fresh = reconnect();
      if (!fresh) break;
      springboard = std::move(*fresh);
    }
    size_t i = 0;
    if (!queue.Take(&i)) break;
    Result<std::string> png = springboard.IconPNG(missing[i]);
    queue.Settle(i, png ? std::optional<std::string>(std::move(*png)) : std::nullopt);
  }
  queue.Leave();
}

// The bundles the editor draws an icon for: the layout's apps and the
// installed User apps (the tray shows those that are on no page).
std::set<std::string> iconBundles(const model::Layout& layout, const std::vector<device::App>& installed) {
  std::set<std::string> apps = model::AppSet(layout);
  for (const device::App& app : installed) {
    if (app.type == "User" && !app.bundle.empty()) apps.insert(app.bundle);
  }
  return apps;
}

}  // namespace

// Fetches the icons the cache does not have yet: those of the layout's
// apps and of the installed User apps (the tray shows those that are on no
// page). They are asked for over the open connection and up to two more
// opened beside it; a phone that refuses another connection is served by
// the one it allowed. A failed icon is skipped (the editor draws a
// placeholder for it). The cache is written and progress told in the
// order of the bundle ids, whichever connection answered.
void fetchIcons(device::Springboard& springboard, const IconReconnect& reconnect, const model::Layout& layout,
                const std::vector<device::App>& installed, store::Store& store, const ProgressFn& progress) {
  std::set<std::string> apps = iconBundles(layout, installed);
  std::vector<std::string> missing;
  for (const std::string& bundle : apps) {
    if (!store.HasIcon(bundle)) missing.push_back(bundle);
  }
  if (missing.empty()) {
    Say(progress, Counted("All ", apps.size(), " app icons are ready."));
    return;
  }
  IconQueue queue(missing.size());
  queue.Join();
  std::vector<std::thread> helpers;
  size_t extra = std::min<size_t>(kIconConnections - 1, missing.size() - 1);
  for (size_t k = 0; k < extra; ++k) {
    queue.Join();
    helpers.emplace_back([&] {
      // Opened here rather than before the first request, so the icons
      // start coming on the open connection at once.
      Result<device::Springboard> own = reconnect();
      if (!own) {
        queue.Leave();
        return;
      }
      FetchOn(*own, reconnect, missing, queue);
      (void)own->Close();
    });
  }
  std::thread first([&] { FetchOn(springboard, reconnect, missing, queue); });

  size_t written = 0;
  for (size_t i = 0; i < missing.size(); ++i) {
    std::optional<std::string> png = queue.Await(i);
    if (png && store.WriteIcon(missing[i], *png)) ++written;
    size_t requests = i + 1;
    if (requests % kIconProgressEvery == 0) {
      std::string line = "Loading app icons (";
      line.append(std::to_string(requests)).append(" of ").append(std::to_string(missing.size()));
      line.append(")\u2026");
      Say(progress, line);
    }
  }
  first.join();
  for (std::thread& helper : helpers) helper.join();
  std::string closing = "Loaded ";
  closing.append(std::to_string(written)).append(" new app icons, for ").append(std::to_string(apps.size()));
  closing.append(" apps in total.");
  if (size_t unread = missing.size() - written; unread > 0) {
    closing.append(" ").append(std::to_string(unread)).append(" could not be read.");
  }
  Say(progress, closing);
}

namespace {

// Clears the session's read mark when the read ends, early or not.
class ReadingMark {
 public:
  explicit ReadingMark(Studio& studio) : studio_(&studio) {}
  ~ReadingMark() { End(); }
  ReadingMark(const ReadingMark&) = delete;
  ReadingMark& operator=(const ReadingMark&) = delete;
  void End() {
    if (studio_ == nullptr) return;
    studio_->WithState([](SessionState& s) { s.reading = false; });
    studio_ = nullptr;
  }

 private:
  Studio* studio_;
};

}  // namespace

Result<void> Studio::LoadDevice(const std::string& udid, bool fetch_icons, const ProgressFn& progress) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (const char* busy = state_.BusySentenceLocked()) return Error(busy, ErrorKind::kBusy);
    state_.reading = true;
  }
  ReadingMark reading(*this);
  device::Entry entry = TRY(device::Connect(udid));
  device::Info info = TRY(device::GetInfo(entry));
  device::Springboard springboard = TRY(device::OpenSpringboard(entry));
  model::Layout layout = TRY(springboard.IconState());
  device::Metrics metrics = springboard.Metrics();
  // A failed request closes the connection: the wallpaper gets one new
  // connection, as the icons do.
  if (!springboard.IsOpen()) {
    if (Result<device::Springboard> fresh = device::OpenSpringboard(entry)) springboard = std::move(*fresh);
  }
  Result<std::string> wallpaper = springboard.WallpaperPNG();
  // A wallpaper that cannot be read or stored leaves the previous one in
  // place, and the editor shows that one.
  if (!wallpaper || !store().WriteWallpaper(*wallpaper)) store().NoteWallpaper();
  TRY(StoreReadLayout(model::DeepCopy(layout), &entry, info, std::move(metrics), false));
  NoteRead(info, layout);
  std::string read = "Read the Home Screen layout from ";
  read.append(info.name).append(" (iOS ").append(info.ios).append(").");
  Say(progress, read);

  Result<std::vector<device::App>> apps = device::InstalledApps(entry);
  std::vector<device::App> installed;
  if (!apps) {
    WithState([](SessionState& s) { s.apps_unknown = true; });
    Say(progress, "The list of installed apps could not be read. " + Friendly(apps.error()));
  } else {
    std::map<std::string, std::string> names;
    catalog::Entries genres;  // what the phone knows of its store apps
    for (const device::App& app : *apps) {
      names[app.bundle] = app.name;
      if (!app.store_genre.empty()) genres[app.bundle] = catalog::Entry{app.store_name, app.store_genre};
    }
    catalog().Seed(genres);
    size_t count = apps->size();
    installed = *apps;
    {
      std::lock_guard<std::mutex> lock(mu_);
      state_.apps = std::move(*apps);
      state_.names = std::move(names);
      state_.apps_unknown = false;
    }
    Say(progress, Counted("Found ", count, " installed apps."));
  }
  reading.End();
  if (fetch_icons) {
    fetchIcons(springboard, [&entry] { return device::OpenSpringboard(entry); }, layout, installed, store(),
               progress);
  } else {
    // Nothing is fetched, but the icons already cached get their versions,
    // since the editor asks only for icons the view names a version for.
    for (const std::string& bundle : iconBundles(layout, installed)) (void)store().HasIcon(bundle);
  }
  (void)springboard.Close();
  icon_set_.Prepare(store());
  return {};
}

nlohmann::json Studio::Refresh() {
  auto [offline, udid] = WithState([](const SessionState& s) { return std::pair(s.offline, s.info.udid); });
  if (!offline) {
    Result<void> loaded = LoadDevice(udid, true, nullptr);
    if (!loaded && loaded.error().kind() == ErrorKind::kBusy) return BusyAnswer(loaded.error().text());
    if (!loaded) {
      return {{"ok", false},
              {"error", "Corvane could not read the layout from your iPhone. " + Friendly(loaded.error())}};
    }
  }
  nlohmann::json view = StateJSON();
  view["ok"] = true;
  return view;
}

}  // namespace corvane::server
