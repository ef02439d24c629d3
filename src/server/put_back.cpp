/*
 * Turns the backup taken before the last apply into an edit in the session, and words the result
 * of a put-back. PutBack reads the last run from the session state and refuses if it offers
 * nothing to restore. Otherwise StagePutBack loads the backup and makes it the working layout
 * through Change, with a message asking the user to apply it. PutBackMessage maps a confidence
 * value to text, naming the lists that differ when the match is partial.
 */
#include "server/put_back.h"

#include <optional>
#include <utility>

#include "base/text.h"
#include "model/compare.h"
#include "model/copy.h"
#include "server/app_places.h"
#include "server/http_types.h"
#include "server/studio.h"

namespace corvane::server {

namespace {

constexpr const char* kNothingApplied = "Corvane has not applied a layout to your iPhone in this session, so there is "
                                        "nothing to put back.";
constexpr const char* kPhoneUnchanged = "Your iPhone still has the layout it had before the last apply, so there is "
                                        "nothing to put back.";
constexpr const char* kAlreadyPutBack = "That apply has been put back already.";
constexpr const char* kStaged =
    "What your iPhone had before the last apply is now open in the editor. Check the changes, and then apply them "
    "to put it back.";

// "page 2", "pages 2 and 3", "the dock and page 4": the lists of `back`
// that differ from `before`, numbered as on the phone now.
std::string ListsDiffering(const model::Layout& before, const model::Layout& back) {
  PageMatch match = MatchLayouts(before, back);
  std::vector<std::string> pages;
  bool dock = false;
  for (size_t l = 0; l < back.size(); ++l) {
    // A negative index means the list has no counterpart in `before`, so it counts as differing.
    // List 0 is the dock, so a page's number equals its index.
    int b = match.was[l];
    if (b >= 0 && model::SameLayout(model::Layout{before[size_t(b)]}, model::Layout{back[l]})) continue;
    if (l == 0) {
      dock = true;
    } else {
      pages.push_back(std::to_string(l));
    }
  }
  std::string text = dock ? "the dock" : "";
  if (!pages.empty()) {
    // With the dock, one page gives "the dock and page 4", while two give "the dock, pages 2 and
    // 3".
    if (dock) text += pages.size() == 1 ? " and " : ", ";
    text += pages.size() == 1 ? "page " : "pages ";
    for (size_t i = 0; i < pages.size(); ++i) {
      if (i > 0) text += i + 1 == pages.size() ? " and " : ", ";
      text += pages[i];
    }
  }
  // Only lists of `back` are walked, so a page found only in `before` leaves the text empty.
  return text.empty() ? "the number of pages" : text;
}

}  // namespace

// The object check comes first because value() throws on other JSON types. Missing keys fall to
// defaults that refuse the offer.
bool OffersPutBack(const nlohmann::json& result) {
  return result.is_object() && !result.value("backup", std::string()).empty() &&
         result.value("phone_changed", false) && !result.value("put_back", false);
}

std::string PutBackMessage(const std::string& confidence, const model::Layout& before, const model::Layout& back) {
  if (confidence == "visible") {
    return "Your iPhone has its earlier layout back. Corvane read it back, and it matches what your iPhone had "
           "before the last apply exactly.";
  }
  if (confidence == "partial") {
    return "Your iPhone took the earlier layout back, but not exactly: " + ListsDiffering(before, back) +
           " still differ from what it had before. iOS moved some icons around on its own. Press Refresh from "
           "iPhone to see the layout as it is now.";
  }
  if (confidence == "no-op") {
    return "Your iPhone accepted the earlier layout, but nothing on it changed, so it still does not have what it "
           "had before. Try unlocking your iPhone, then put it back again.";
  }
  // Any other confidence gets an empty string.
  return "";
}

nlohmann::json Studio::PutBack(std::optional<int64_t> rev) {
  std::optional<nlohmann::json> last = WithState([](const SessionState& s) { return s.last_run; });
  if (!last || last->value("backup", std::string()).empty()) return Refused(kNothingApplied);
  // The backup is known to exist here, so a refusal means either already put back, which is tested
  // first, or an unchanged phone.
  if (!OffersPutBack(*last)) return Refused(last->value("put_back", false) ? kAlreadyPutBack : kPhoneUnchanged);
  return StagePutBack(last->value("backup", std::string()), rev);
}

nlohmann::json Studio::StagePutBack(const std::string& backup_path, std::optional<int64_t> rev) {
  store::Store& folder = store();
  // Keeps what follows the last slash; without one, npos + 1 wraps to 0 and the whole string is
  // the name.
  std::string name = backup_path.substr(backup_path.rfind('/') + 1);
  Result<std::string> path = folder.BackupPath(name);
  if (!path) return Refused(path.error().text());
  Result<model::Layout> layout = folder.LoadBackup(*path);
  if (!layout) return Refused(layout.error().text());
  return Change(rev, [&](SessionState& s) {
    // The copy must precede the move, which gives up the loaded layout's contents.
    s.working = model::DeepCopy(*layout);
    s.put_back = std::move(*layout);
    return ChangeOutcome::Committed({{"staged", true}, {"message", kStaged}});
  });
}

}  // namespace corvane::server
