// The settings, backups and saved-layout routes: load progress, the
// preferences in prefs.json, reading the phone again, and saving or
// opening whole layouts. Each route decodes its body, calls one session or
// store operation and encodes the answer.
//
// The preferences are never cached: every route reads prefs.json as it is,
// and the three that change it do so through UpdatePrefs, so changes from
// concurrent requests cannot undo one another.

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "server/body.h"
#include "server/handler.h"

namespace corvane::server {

namespace {

constexpr const char* kPrefsDamaged =
    "Your settings file could not be read, so Corvane kept it aside as prefs.json.damaged in its data folder "
    "and is using the default settings.";


constexpr size_t kMaxUiEntries = 32;
constexpr size_t kMaxUiKey = 32;
constexpr size_t kMaxUiValue = 64;
constexpr size_t kMaxPinned = 200;

nlohmann::json BackupJSON(const store::Backup& b) {
  return {{"file", b.file}, {"path", b.path}, {"when", b.when}, {"size", b.size}, {"note", b.note}};
}

nlohmann::json SavedJSON(const store::Saved& s) {
  return {{"name", s.name}, {"file", s.file}, {"path", s.path}, {"when", s.when}, {"size", s.size}};
}

nlohmann::json ProgressJSON(const LoadProgress& p) {
  return {{"phase", p.phase}, {"step", p.step}, {"error", p.error}};
}

nlohmann::json Busy(const LoadProgress& p) {
  nlohmann::json reply = ProgressJSON(p);
  reply.update(Refused(kBusySentence));
  reply["busy"] = true;
  return reply;
}

nlohmann::json OkOrError(const Result<void>& written) {
  if (!written) return {{"ok", false}, {"error", written.error().text()}};
  return {{"ok", true}};
}

// Bodies other than /api/save's are read leniently: one that cannot be
// decoded counts as an empty object.
nlohmann::json LenientBody(const HttpRequest& request) {
  return DecodeBody(request).value_or(nlohmann::json::object());
}

// The display settings worth keeping from a request's `ui`: text values
// within the size limits, at most kMaxUiEntries of them. Entries over a
// limit are skipped rather than shortened, since a cut value would mean
// something else to the page.
std::map<std::string, std::string> KeptUi(const nlohmann::json* ui) {
  std::map<std::string, std::string> kept;
  if (ui == nullptr || !ui->is_object()) return kept;
  for (auto it = ui->begin(); it != ui->end() && kept.size() < kMaxUiEntries; ++it) {
    if (!it->is_string() || it.key().size() > kMaxUiKey) continue;
    const auto& value = it->get_ref<const std::string&>();
    if (value.size() > kMaxUiValue) continue;
    kept.emplace(it.key(), value);
  }
  return kept;
}

// The pinned list without any copy of `bundle`, with it appended once at
// the end when `on` and there is room.
std::vector<std::string> NewPinned(const std::vector<std::string>& stored, const std::string& bundle, bool on) {
  std::vector<std::string> pinned;
  for (const std::string& id : stored) {
    if (id != bundle) pinned.push_back(id);
  }
  if (on && store::ValidBundle(bundle) && pinned.size() < kMaxPinned) pinned.push_back(bundle);
  return pinned;
}

}  // namespace

void registerSettingsRoutes(Router& router, Studio& studio) {
  // Polled while the phone is read: the progress has its own lock and the
  // preferences are read without any, so this never waits for the load.
  router.Add("/api/status", [&studio](const HttpRequest&) {
    nlohmann::json reply = ProgressJSON(studio.Progress());
    reply["onboarded"] = studio.store().LoadPrefs().onboarded;
    // As the state view names it, so a page can ask for the icons while
    // the (larger, locked) state view is still on its way.
    std::shared_ptr<const store::IconVersions> icons = studio.store().KnownIcons();
    reply["icon_set"] = icons->set.empty() ? nlohmann::json(nullptr) : nlohmann::json(icons->set);
    return writeJSON(reply);
  });

  router.Add("/api/connect", [&studio](const HttpRequest&) {
    // A fresh read would replace the layouts an apply is about to store.
    if (studio.Applying()) return writeJSON(Busy(studio.Progress()));
    studio.Begin();
    return writeJSON(ProgressJSON(studio.Progress()));
  });

  router.Add("/api/onboarded", [&studio](const HttpRequest& request) {
    bool seen = BoolField(LenientBody(request), "seen");
    return writeJSON(OkOrError(studio.store().UpdatePrefs([&](store::Prefs& p) { p.onboarded = seen; })));
  });

  router.Add("/api/prefs", [&studio](const HttpRequest&) {
    store::Prefs prefs = studio.store().LoadPrefs();
    nlohmann::json ui = prefs.ui.empty() ? nlohmann::json(nullptr) : nlohmann::json(prefs.ui);
    nlohmann::json reply = {{"ui", ui}};
    // Said once, to the first page that asks after the file was set aside.
    if (studio.store().TakePrefsDamaged()) reply["warning"] = kPrefsDamaged;
    return writeJSON(reply);
  });

  router.Add("/api/prefs/save", [&studio](const HttpRequest& request) {
    std::map<std::string, std::string> ui = KeptUi(Field(LenientBody(request), "ui"));
    return writeJSON(OkOrError(studio.store().UpdatePrefs([&](store::Prefs& p) { p.ui = std::move(ui); })));
  });

  router.Add("/api/pinned", [&studio](const HttpRequest& request) {
    nlohmann::json body = LenientBody(request);
    std::string bundle = TextField(body, "bundle");
    bool on = BoolField(body, "on");
    std::vector<std::string> pinned;
    auto written = studio.store().UpdatePrefs([&](store::Prefs& p) {
      pinned = NewPinned(p.pinned, bundle, on);
      p.pinned = pinned;
    });
    nlohmann::json reply = OkOrError(written);
    if (written) reply["pinned"] = pinned;
    return writeJSON(reply);
  });

  // Readable with GET as well: the answer is the update check's, without
  // `ok`. Nothing is asked when no update service is set.
  router.Add("/api/update", [&studio](const HttpRequest&) {
    return writeOrderedJSON(update::InfoJSON(studio.updates().Check()));
  });

  router.Add("/api/backups", [&studio](const HttpRequest&) {
    nlohmann::json list = nlohmann::json::array();
    for (const store::Backup& b : studio.store().ListBackups()) list.push_back(BackupJSON(b));
    return writeJSON({{"backups", list}});
  });

  router.Add("/api/saved", [&studio](const HttpRequest&) {
    nlohmann::json list = nlohmann::json::array();
    for (const store::Saved& s : studio.store().ListSaved()) list.push_back(SavedJSON(s));
    return writeJSON({{"saved", list}});
  });

  router.Add("/api/save", [&studio](const HttpRequest& request) {
    auto body = DecodeBody(request);
    // A name of another type is no name: saving it under the phone's name
    // instead would not be what was asked.
    const nlohmann::json* name = Field(*body, "name");
    if (!body->is_object() || (name != nullptr && !name->is_string())) {
      return writeJSON({{"ok", false}, {"error", kNotUnderstood}});
    }
    return writeJSON(studio.SaveLayout(TextField(*body, "name")));
  });

  router.Add("/api/saved/open", [&studio](const HttpRequest& request) {
    std::string path;
    std::optional<int64_t> rev;
    Result<void> read = RequestBody::ReadAll(request, [&](RequestBody& b) { b.Read("path", path).Read("rev", rev); });
    if (!read) return writeJSON(Refused(read.error().text()));
    return writeJSON(studio.OpenSaved(path, rev));
  });

  router.Add("/api/saved/delete", [&studio](const HttpRequest& request) {
    return writeJSON(OkOrError(studio.store().DeleteSaved(TextField(LenientBody(request), "path"))));
  });

  router.Add("/api/restore", [&studio](const HttpRequest& request) {
    std::string file;
    std::optional<int64_t> rev;
    Result<void> read = RequestBody::ReadAll(request, [&](RequestBody& b) { b.Read("file", file).Read("rev", rev); });
    if (!read) return writeJSON(Refused(read.error().text()));
    return writeJSON(studio.Restore(file, rev));
  });
}

}  // namespace corvane::server
