/*
 * Decides by set arithmetic on bundle ids whether a layout may be sent, and words the outcome for
 * the user. Before a write, validated passes or refuses the layout, while the unplaced and
 * page-limit helpers supply warnings that block nothing; after it, verify grades the read-back. A
 * warning helper with nothing to say returns an empty string, which the caller drops. No state is
 * kept between calls.
 */
#include "server/apply_rules.h"

#include <algorithm>
#include <set>
#include <utility>

#include "base/text.h"
#include "model/compare.h"
#include "model/names.h"

namespace corvane::server {

namespace {

// Set difference: what is in from but in neither in nor or_in. Walking a std::set leaves the
// result sorted and free of duplicates.
std::vector<std::string> Missing(const std::set<std::string>& from, const std::set<std::string>& in,
                                 const std::set<std::string>& or_in = {}) {
  std::vector<std::string> out;
  for (const std::string& bundle : from) {
    if (!in.contains(bundle) && !or_in.contains(bundle)) out.push_back(bundle);
  }
  return out;
}

}  // namespace

std::string namesOf(const std::vector<std::string>& bundles, size_t limit, const NameTable& names) {
  std::vector<std::pair<std::string, std::string>> named;  // lower-case form, name
  for (const std::string& bundle : bundles) {
    auto it = names.find(bundle);
    std::string name = it != names.end() && !it->second.empty() ? it->second : model::AppName(bundle);
    // std::move is only a cast here: the name is moved inside emplace_back, after LowerASCII has
    // read it, so the order in which the arguments are evaluated does not matter.
    named.emplace_back(LowerASCII(name), std::move(name));
  }
  // Names that differ only in case compare equal, and the stable sort keeps them in the order
  // their bundles came in.
  std::stable_sort(named.begin(), named.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::string out;
  size_t shown = std::min(limit, named.size());
  for (size_t i = 0; i < shown; ++i) {
    if (i > 0) out.append(", ");
    out.append(named[i].second);
  }
  if (named.size() > shown) out.append(", and ").append(std::to_string(named.size() - shown)).append(" more");
  return out;
}

Result<model::Layout> validated(const model::Layout& working, const model::Layout& baseline, bool allow_unplaced,
                                const std::vector<device::App>& apps, const NameTable& names,
                                const std::set<std::string>& removed) {
  constexpr size_t kNamed = 12;
  std::set<std::string> sending = model::AppItemSet(working);
  std::set<std::string> on_phone = model::AppItemSet(baseline);
  std::set<std::string> installed;
  for (const device::App& app : apps) installed.insert(app.bundle);

  // An app already on the phone's layout passes even when the listing lacks it, so an empty apps
  // list refuses only newly added apps. allow_unplaced does not lift this check.
  std::vector<std::string> unknown = Missing(sending, on_phone, installed);
  if (!unknown.empty()) {
    bool one = unknown.size() == 1;
    std::string text = "This layout includes ";
    text.append(one ? "an app that is" : "apps that are").append(" not installed on your iPhone: ");
    text.append(namesOf(unknown, kNamed, names)).append(".");
    return Error(std::move(text));
  }
  // Measured against the phone's layout, not the installed list: an installed app that was on no
  // page before is not counted as left out.
  std::vector<std::string> left_out = Missing(on_phone, sending, removed);
  if (!left_out.empty() && !allow_unplaced) {
    bool one = left_out.size() == 1;
    std::string text = "This layout would leave ";
    text.append(std::to_string(left_out.size())).append(one ? " app" : " apps").append(" unplaced, which means ");
    text.append(one ? "it" : "they").append(" would not be on any page: ");
    text.append(namesOf(left_out, kNamed, names)).append(".");
    return Error(std::move(text));
  }
  return working;
}

std::vector<std::string> UnplacedUserApps(const model::Layout& layout, const std::vector<device::App>& apps) {
  std::set<std::string> placed = model::AppSet(layout);
  // Going through a set sorts the bundles and folds an app listed twice into one.
  std::set<std::string> out;
  for (const device::App& app : apps) {
    if (app.type == "User" && !app.bundle.empty() && !placed.contains(app.bundle)) out.insert(app.bundle);
  }
  return {out.begin(), out.end()};
}

std::vector<std::string> UnplacedApps(const model::Layout& sent, const model::Layout& baseline,
                                      const std::vector<device::App>& apps, bool apps_unknown) {
  if (!apps_unknown) return UnplacedUserApps(sent, apps);
  // Without a listing the baseline stands in, so an installed app on neither layout goes
  // unreported; AppsUnknownWarning tells the user so.
  std::set<std::string> placed = model::AppSet(sent);
  std::vector<std::string> out;
  for (const std::string& bundle : model::AppSet(baseline)) {
    if (!placed.contains(bundle)) out.push_back(bundle);
  }
  return out;
}

std::string AppsUnknownWarning(bool apps_unknown) {
  if (!apps_unknown) return "";
  return "The list of installed apps could not be read, so apps that are on no page of this layout cannot all be "
         "listed. Press Refresh from iPhone to read it again.";
}

std::string UnplacedWarning(size_t count) {
  if (count == 0) return "";
  bool one = count == 1;
  std::string text = std::to_string(count);
  text.append(one ? " installed app is" : " installed apps are").append(" not in this layout. iOS will choose where to put ");
  text.append(one ? "it." : "them.");
  return text;
}

std::string PageLimitWarning(const model::Layout& layout, int max_pages) {
  // The first list is the dock and is not counted; an empty layout is split off so that it gives 0
  // pages rather than -1.
  int pages = layout.empty() ? 0 : static_cast<int>(layout.size()) - 1;
  if (pages <= max_pages) return "";
  std::string text = "This layout has ";
  text.append(std::to_string(pages)).append(" Home Screen pages, but your iPhone keeps at most ");
  text.append(std::to_string(max_pages)).append(". iOS may move the apps on the pages after page ");
  text.append(std::to_string(max_pages)).append(".");
  return text;
}

nlohmann::json verify(const model::Layout& baseline, const model::Layout& sent, const model::Layout& read_back) {
  // Tested before the baseline: when sent and baseline are the same layout, an unchanged phone is
  // a match, not a no-op.
  if (model::SameLayout(read_back, sent)) {
    return {{"confidence", "visible"},
            {"message", "Your changes were applied. Corvane read the layout back from your iPhone, and it matches "
                        "exactly."}};
  }
  if (model::SameLayout(read_back, baseline)) {
    return {{"confidence", "no-op"},
            {"message", "Your iPhone accepted the changes, but nothing on it changed. Try unlocking your iPhone, "
                        "then press Apply to iPhone again."}};
  }
  return {{"confidence", "partial"},
          {"message", "Your iPhone changed its layout, but the result is not exactly what you asked for. iOS moved "
                      "some icons around on its own. Press Refresh from iPhone to see the layout as it is now."}};
}

}  // namespace corvane::server
