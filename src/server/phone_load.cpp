// Reading the phone into the session, and the editor's re-read.
//
// All talk with the phone happens without the session lock; the lock is
// held only for the two short stores (the layouts, then the installed
// apps), so edits keep working during a slow read and simply turn stale
// when the new layout lands.

#include <algorithm>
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

namespace {

constexpr int kIconProgressEvery = 75;
constexpr int kMaxReconnects = 3;

void Say(const ProgressFn& progress, const std::string& line) {
  if (progress) progress(line);
}

std::string Counted(const char* before, size_t n, const char* after) {
  std::string text = before;
  text.append(std::to_string(n)).append(after);
  return text;
}

}  // namespace

using IconReconnect = std::function<Result<device::Springboard>()>;

// Fetches, one at a time on the open connection, the icons of the layout's
// apps that the cache does not have yet. A failed icon is skipped (the
// editor draws a placeholder for it); a failure that closed the connection
// (a slow reply, say) opens a new one, so one slow icon does not cost all
// the others. After kMaxReconnects the phone is taken to be gone.
void fetchIcons(device::Springboard& springboard, const IconReconnect& reconnect, const model::Layout& layout,
                store::Store& store, const ProgressFn& progress) {
  std::set<std::string> apps = model::AppSet(layout);
  std::vector<std::string> missing;
  for (const std::string& bundle : apps) {
    if (!store.HasIcon(bundle)) missing.push_back(bundle);
  }
  if (missing.empty()) {
    Say(progress, Counted("All ", apps.size(), " app icons are ready."));
    return;
  }
  size_t written = 0;
  int reconnects = 0;
  for (size_t i = 0; i < missing.size(); ++i) {
    if (!springboard.IsOpen() && reconnects < kMaxReconnects) {
      ++reconnects;
      if (Result<device::Springboard> fresh = reconnect()) springboard = std::move(*fresh);
    }
    Result<std::string> png = springboard.IconPNG(missing[i]);
    if (png && store.WriteIcon(missing[i], *png)) ++written;
    size_t requests = i + 1;
    if (requests % kIconProgressEvery == 0) {
      std::string line = "Loading app icons (";
      line.append(std::to_string(requests)).append(" of ").append(std::to_string(missing.size()));
      line.append(")\u2026");
      Say(progress, line);
    }
  }
  std::string closing = "Loaded ";
  closing.append(std::to_string(written)).append(" new app icons, for ").append(std::to_string(apps.size()));
  closing.append(" apps in total.");
  if (size_t unread = missing.size() - written; unread > 0) {
    closing.append(" ").append(std::to_string(unread)).append(" could not be read.");
  }
  Say(progress, closing);
}

Result<void> Studio::LoadDevice(const std::string& udid, bool fetch_icons, const ProgressFn& progress) {
  device::Entry entry = TRY(device::Connect(udid));
  device::Info info = TRY(device::GetInfo(entry));
  device::Springboard springboard = TRY(device::OpenSpringboard(entry));
  model::Layout layout = TRY(springboard.IconState());
  device::Metrics metrics = springboard.Metrics();
  if (Result<std::string> wallpaper = springboard.WallpaperPNG()) {
    // A wallpaper that cannot be stored leaves the previous one in place.
    (void)store().WriteWallpaper(*wallpaper);
  }
  TRY(StoreReadLayout(model::DeepCopy(layout), &entry, info, std::move(metrics), false));
  std::string read = "Read the Home Screen layout from ";
  read.append(info.name).append(" (iOS ").append(info.ios).append(").");
  Say(progress, read);

  Result<std::vector<device::App>> apps = device::InstalledApps(entry);
  if (!apps) {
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
    {
      std::lock_guard<std::mutex> lock(mu_);
      state_.apps = std::move(*apps);
      state_.names = std::move(names);
    }
    Say(progress, Counted("Found ", count, " installed apps."));
  }
  if (fetch_icons) {
    fetchIcons(springboard, [&entry] { return device::OpenSpringboard(entry); }, layout, store(), progress);
  }
  (void)springboard.Close();
  return {};
}

nlohmann::json Studio::Refresh() {
  if (Applying()) return Refused(kBusySentence);
  auto [offline, udid] = WithState([](const SessionState& s) { return std::pair(s.offline, s.info.udid); });
  if (!offline) {
    Result<void> loaded = LoadDevice(udid, true, nullptr);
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
