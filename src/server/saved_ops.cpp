// Saving the working layout by name, and opening a saved layout or a
// backup in its place. Each operation copies what it needs under `mu`,
// reads or writes the file with `mu` released, and stores through
// Studio::Change, so the disk never holds up other requests and opening a
// file is one undo step like any other change.

#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "base/text.h"
#include "model/copy.h"
#include "server/edit.h"
#include "server/http_types.h"
#include "server/studio.h"

namespace corvane::server {

namespace {

constexpr const char* kNothingToSave = "There is no layout to save yet.";
constexpr const char* kControlInName = "A layout name cannot hold line breaks or other control characters.";
constexpr const char* kNotSavedLayout = "That file is not a saved layout.";
constexpr const char* kOpened = "The layout is now open in the editor. Nothing has been sent to your iPhone yet.";
constexpr const char* kDifferentPhone =
    "This layout was saved on a different iPhone, or before some apps were installed or deleted. ";
constexpr const char* kRestored =
    "The snapshot is now open in the editor. Check the pending changes, and then press Apply to iPhone "
    "to write it to your iPhone.";

// "%d %s <where> %s <what>" with "app"/"is" for one and "apps"/"are"
// otherwise.
std::string CountedPart(size_t n, const char* where, const char* what) {
  bool one = n == 1;
  return std::to_string(n) + (one ? " app " : " apps ") + where + (one ? " is " : " are ") + what;
}

size_t CountMissing(const std::set<std::string>& ids, const std::set<std::string>& from) {
  size_t n = 0;
  for (const std::string& id : ids) n += from.count(id) == 0 ? 1 : 0;
  return n;
}

// The warning for a layout whose apps (`opened`) differ from those of the
// phone's layout (`phone`); empty when they match.
std::string AppsWarning(const std::set<std::string>& phone, const std::set<std::string>& opened) {
  std::vector<std::string> parts;
  if (size_t n = CountMissing(opened, phone); n > 0) {
    parts.push_back(CountedPart(n, "in it", "not installed on this iPhone and cannot be applied"));
  }
  if (size_t m = CountMissing(phone, opened); m > 0) {
    parts.push_back(CountedPart(m, "on this iPhone", "missing from it and would not be on any page"));
  }
  if (parts.empty()) return "";
  std::string warning = kDifferentPhone;
  for (size_t i = 0; i < parts.size(); ++i) warning += (i == 0 ? "" : ". ") + parts[i];
  return warning + ".";
}

}  // namespace

nlohmann::json Studio::SaveLayout(const std::string& name) {
  auto [layout, phone_name] = WithState([](const SessionState& s) {
    return std::make_pair(model::DeepCopy(s.working), s.info.name);
  });
  if (layout.empty()) return Refused(kNothingToSave);
  std::string used = TrimSpace(name);
  if (HasControlCharacter(used)) return Refused(kControlInName);
  if (CharacterCount(used) > kMaxNameCharacters) return Refused(kNameTooLong);
  // The phone names itself; its name is made fit rather than refused, so
  // saving under the offered name always works.
  if (used.empty()) used = TrimSpace(CleanName(phone_name, kMaxNameCharacters));
  if (used.empty()) used = "Layout";
  auto path = store().SaveLayout(layout, used);
  if (!path) return Refused(path.error().text());
  return {{"ok", true},
          {"name", used},
          {"path", *path},
          {"message", "Saved as \u201C" + used + "\u201D."}};
}

nlohmann::json Studio::OpenSaved(const std::string& path, std::optional<int64_t> rev) {
  store::Store& folder = store();
  if (!folder.IsSaved(path)) return Refused(kNotSavedLayout);
  auto layout = folder.LoadSaved(path);
  if (!layout) return Refused(layout.error().text());
  std::set<std::string> opened = model::AppSet(*layout);
  return Change(
      rev,
      [&](SessionState& s) {
        nlohmann::json keys = {{"message", kOpened}};
        // A session that has read no phone has nothing to compare with.
        if (!s.baseline.empty()) {
          std::string warning = AppsWarning(model::AppSet(s.baseline), opened);
          if (!warning.empty()) keys["warning"] = warning;
        }
        s.working = std::move(*layout);
        return ChangeOutcome::Committed(std::move(keys));
      },
      NeedsLayout::kNo);
}

nlohmann::json Studio::Restore(const std::string& file, std::optional<int64_t> rev) {
  store::Store& folder = store();
  auto path = folder.BackupPath(file);
  if (!path) return Refused(path.error().text());
  auto layout = folder.LoadBackup(*path);
  if (!layout) return Refused(layout.error().text());
  return Change(
      rev,
      [&](SessionState& s) {
        s.working = std::move(*layout);
        return ChangeOutcome::Committed({{"staged", true}, {"message", kRestored}});
      },
      NeedsLayout::kNo);
}

}  // namespace corvane::server
