#include "store/prefs.h"

#include "base/json.h"
#include "store/atomic_file.h"
#include "store/files.h"

namespace corvane::store {

namespace {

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

Prefs DecodePrefs(std::string_view text) {
  Prefs prefs;
  nlohmann::json doc = ParseJSON(text);
  if (!doc.is_object()) return prefs;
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
  // No lock: prefs.json is replaced by rename, so a reader sees either the
  // old file or the new one, whole.
  auto text = ReadFileText(JoinPath(root_, "prefs.json"), kMaxPrefsBytes);
  return text ? DecodePrefs(*text) : Prefs{};
}

Result<void> Store::SavePrefs(bool onboarded, const std::map<std::string, std::string>& ui,
                              const std::vector<std::string>& pinned) {
  std::lock_guard lock(prefs_mu_);
  return SavePrefsLocked(Prefs{onboarded, ui, pinned, LoadPrefs().services});
}

Result<void> Store::UpdatePrefs(const std::function<void(Prefs&)>& change) {
  std::lock_guard lock(prefs_mu_);
  Prefs prefs = LoadPrefs();
  change(prefs);
  return SavePrefsLocked(prefs);
}

// Requires prefs_mu_ held.
Result<void> Store::SavePrefsLocked(const Prefs& prefs) {
  MakeFolders(root_);
  if (auto written = WriteFileAtomic(JoinPath(root_, "prefs.json"), EncodePrefs(prefs)); !written) {
    return StoreError(kPrefsWriteFailed, written.error());
  }
  return {};
}

}  // namespace corvane::store
