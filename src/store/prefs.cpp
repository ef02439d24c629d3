#include "store/prefs.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>

#include "base/json.h"
#include "store/atomic_file.h"
#include "store/files.h"

namespace corvane::store {

namespace {

constexpr const char* kPrefsFile = "prefs.json";
constexpr const char* kDamagedPrefsFile = "prefs.json.damaged";
constexpr const char* kPrefsWriteFailed =
    "Your settings could not be saved. Please check that your Mac has free disk space, and then try "
    "again.";

}  // namespace

std::string EncodePrefs(const Prefs& prefs) {
  nlohmann::ordered_json doc = nlohmann::ordered_json::object();
  doc["onboarded"] = prefs.onboarded;
  if (!prefs.ui.empty()) {
    // std::map iterates in byte order, which is the sorted order the file
    // promises; ordered_json keeps it.
    nlohmann::ordered_json ui = nlohmann::ordered_json::object();
    for (const auto& [key, value] : prefs.ui) ui[key] = value;
    doc["ui"] = std::move(ui);
  }
  if (!prefs.pinned.empty()) doc["pinned"] = prefs.pinned;
  if (prefs.services.is_object() && !prefs.services.empty()) {
    doc["services"] = nlohmann::ordered_json::parse(EncodeJSON(prefs.services));
  }
  return EncodeJSON(doc, 2);
}

Prefs DecodePrefs(std::string_view text) { return ParsePrefs(text).value_or(Prefs{}); }

std::optional<Prefs> ParsePrefs(std::string_view text) {
  Prefs prefs;
  nlohmann::json doc = ParseJSON(text);
  if (!doc.is_object()) return std::nullopt;
  if (auto it = doc.find("onboarded"); it != doc.end() && it->is_boolean()) {
    prefs.onboarded = it->get<bool>();
  }
  if (auto it = doc.find("ui"); it != doc.end() && it->is_object()) {
    for (const auto& [key, value] : it->items()) {
      if (value.is_string()) prefs.ui[key] = value.get<std::string>();
    }
  }
  if (auto it = doc.find("pinned"); it != doc.end() && it->is_array()) {
    // Only what the pinned route could have stored: a list with anything
    // else in it was edited by hand or planted.
    for (const auto& bundle : *it) {
      if (prefs.pinned.size() >= kMaxPinned) break;
      if (bundle.is_string() && ValidBundle(bundle.get_ref<const std::string&>())) {
        prefs.pinned.push_back(bundle.get<std::string>());
      }
    }
  }
  if (auto it = doc.find("services"); it != doc.end() && it->is_object()) {
    // Settings are flat: a nested value (which no setting has) is left
    // out, so a planted file cannot hand a deep tree to every encoder.
    for (const auto& [key, value] : it->items()) {
      if (!value.is_structured()) prefs.services[key] = value;
    }
  }
  return prefs;
}

Prefs Store::LoadPrefs() const {
  std::lock_guard lock(prefs_mu_);
  return LoadPrefsLocked();
}

// Requires prefs_mu_ held: a damaged file is renamed aside only while no
// save can put a sound one in its place.
Prefs Store::LoadPrefsLocked() const {
  int fd = OpenFileBeneath(root_, "", kPrefsFile);
  if (fd < 0 && errno == ENOENT) return Prefs{};
  std::optional<std::string> text = fd < 0 ? std::nullopt : ReadOpenFile(fd, kMaxPrefsBytes);
  if (fd >= 0) ::close(fd);
  std::optional<Prefs> prefs = text ? ParsePrefs(*text) : std::nullopt;
  if (prefs) return std::move(*prefs);
  // Its `services` are written by hand, so a stray comma happens: the file
  // is kept for the user to mend rather than lost to the next save.
  int dir = OpenFolderBeneath(root_, "");
  if (dir >= 0 && ::renameat(dir, kPrefsFile, dir, kDamagedPrefsFile) == 0) prefs_damaged_ = true;
  if (dir >= 0) ::close(dir);
  return Prefs{};
}

Result<void> Store::SavePrefs(bool onboarded, const std::map<std::string, std::string>& ui,
                              const std::vector<std::string>& pinned) {
  std::lock_guard lock(prefs_mu_);
  return SavePrefsLocked(Prefs{onboarded, ui, pinned, LoadPrefsLocked().services});
}

Result<void> Store::UpdatePrefs(const std::function<void(Prefs&)>& change) {
  std::lock_guard lock(prefs_mu_);
  Prefs prefs = LoadPrefsLocked();
  change(prefs);
  return SavePrefsLocked(prefs);
}

// Requires prefs_mu_ held.
Result<void> Store::SavePrefsLocked(const Prefs& prefs) {
  MakeFolders(root_);
  if (auto written = WriteFileAtomic(JoinPath(root_, kPrefsFile), EncodePrefs(prefs), kPrivateFile);
      !written) {
    return StoreError(kPrefsWriteFailed, written.error());
  }
  return {};
}

}  // namespace corvane::store
