#include "server/ai_plan.h"

#include <map>
#include <set>

#include "base/text.h"
#include "model/items.h"
#include "model/names.h"
#include "net/http_client.h"
#include "planner/settings.h"
#include "server/body.h"
#include "server/state_view.h"

namespace corvane::server {

namespace {

using json = nlohmann::json;
using model::Value;

constexpr const char* kEmptyPrompt =
    "Describe how you would like these apps organized, and then press Suggest folders.";
constexpr const char* kNothingLoose =
    "There are no loose apps here to organize. Apps that are already in folders, and apps you keep out of "
    "folders, are left alone.";
// A folder is shown to the planner by the names of this many members.
constexpr size_t kFolderNamesShown = 12;

// What a planner is told an app is called: the name the user sees, or one
// derived from its bundle id, never an identifier itself. A remote planner
// is another party, and an identifier tells it more than the user's own
// words do.
std::string PlannerName(const TileNamer& namer, const Value& item) {
  const std::string bundle = model::BundleOf(item);
  const std::string display_id = model::str(item, "displayIdentifier");
  auto usable = [&](const std::string& name) {
    return !name.empty() && name != bundle && name != display_id;
  };
  if (std::string name = namer.niceName(item); usable(name)) return name;
  if (std::string derived = bundle.empty() ? "" : model::AppName(bundle); usable(derived)) return derived;
  return "App";
}

// A folder's own name, or "Folder"; never an identifier.
std::string PlannerFolderName(const Value& item) {
  std::string name = TrimSpace(model::str(item, "displayName"));
  return name.empty() ? "Folder" : name;
}

// Calls `fn` for each top-level item of the pages (lists 1 and up) with
// its list number.
template <class Fn>
void ForEachTopLevel(const model::Layout& layout, Fn&& fn) {
  for (size_t list = 1; list < layout.size(); ++list) {
    const plist::Array* page = layout[list].array();
    if (page == nullptr) continue;
    for (const Value& item : *page) fn(item, static_cast<int>(list));
  }
}

// The bundle id of the folder's first member that has one; empty when no
// member has.
std::string FirstMemberBundle(const Value& folder) {
  for (const Value* member : model::FolderMemberRefs(folder)) {
    std::string bundle = model::BundleOf(*member);
    if (!bundle.empty()) return bundle;
  }
  return "";
}

// What the planner is shown, collected under `mu`.
struct Collected {
  std::vector<looseApp> apps;
  std::vector<knownFolder> folders;
  std::vector<planner::ExistingFolder> shown;
};

// The page holding most of `apps`' apps, the lower page on equal counts.
int MostApps(const std::map<int, int>& per_page) {
  int best = 0, most = 0;
  for (const auto& [list, count] : per_page) {
    if (count > most) {
      best = list;
      most = count;
    }
  }
  return best;
}

json AppsJSON(const std::vector<const looseApp*>& apps) {
  json out = json::array();
  for (const looseApp* app : apps) out.push_back({{"bundle", app->bundle}, {"name", app->name}});
  return out;
}

// The number after `prefix` in a request id ("a3" is 3), or 0.
size_t IdNumber(const std::string& id, char prefix) {
  if (id.size() < 2 || id.size() > 10 || id[0] != prefix || id[1] == '0') return 0;
  size_t n = 0;
  for (size_t i = 1; i < id.size(); ++i) {
    if (id[i] < '0' || id[i] > '9') return 0;
    n = n * 10 + static_cast<size_t>(id[i] - '0');
  }
  return n;
}

}  // namespace

std::vector<looseApp> looseApps(const SessionState& state, const std::vector<std::string>& pinned,
                                const PlanScope& scope) {
  const bool every_page = scope.scope == "all" || scope.scope == "selected";
  const std::set<std::string> pinned_set(pinned.begin(), pinned.end());
  const std::set<std::string> chosen(scope.bundles.begin(), scope.bundles.end());
  TileNamer namer(state.names);
  std::set<std::string> taken;
  std::vector<looseApp> out;
  ForEachTopLevel(state.working, [&](const Value& item, int list) {
    if (!every_page && list != scope.page) return;
    if (!model::IsApp(item)) return;
    std::string bundle = model::BundleOf(item);
    if (bundle.empty() || taken.contains(bundle) || pinned_set.contains(bundle)) return;
    if (scope.scope == "selected" && !chosen.contains(bundle)) return;
    taken.insert(bundle);
    out.push_back({bundle, PlannerName(namer, item), list});
  });
  return out;
}

std::vector<knownFolder> existingFolders(const SessionState& state, const PlanScope& scope) {
  std::vector<knownFolder> out;
  ForEachTopLevel(state.working, [&](const Value& item, int list) {
    if (scope.scope == "page" && list != scope.page) return;
    if (!model::IsFolder(item)) return;
    std::string anchor = FirstMemberBundle(item);
    if (!anchor.empty()) out.push_back({PlannerFolderName(item), anchor, list});
  });
  return out;
}

std::vector<std::string> folderMemberNames(const SessionState& state, const std::string& bundle, size_t limit) {
  TileNamer namer(state.names);
  std::vector<std::string> names;
  bool found = false;
  ForEachTopLevel(state.working, [&](const Value& item, int) {
    if (found || !model::IsFolder(item)) return;
    std::vector<const Value*> members = model::FolderMemberRefs(item);
    for (const Value* member : members) found = found || model::BundleOf(*member) == bundle;
    if (!found) return;
    for (size_t i = 0; i < members.size() && names.size() < limit; ++i) names.push_back(PlannerName(namer, *members[i]));
  });
  return names;
}

json proposalsFor(const planner::Plan& plan, const std::vector<looseApp>& apps,
                  const std::vector<knownFolder>& folders) {
  json proposals = json::array();
  std::set<std::string> given;
  for (const planner::PlanFolder& folder : plan.folders) {
    std::vector<const looseApp*> members;
    std::map<int, int> per_page;
    for (const std::string& id : folder.apps) {
      size_t n = IdNumber(id, 'a');
      if (n == 0 || n > apps.size() || given.contains(apps[n - 1].bundle)) continue;
      const looseApp& app = apps[n - 1];
      given.insert(app.bundle);
      members.push_back(&app);
      ++per_page[app.list];
    }
    size_t f = folder.existing ? IdNumber(*folder.existing, 'f') : 0;
    if (f >= 1 && f <= folders.size()) {
      const knownFolder& target = folders[f - 1];
      if (!members.empty()) {
        proposals.push_back({{"name", target.name},
                             {"list", target.list},
                             {"apps", AppsJSON(members)},
                             {"existing", true},
                             {"anchor", target.anchor}});
      }
      continue;
    }
    std::string name = TrimSpace(folder.name);
    if (members.size() >= 2 && !name.empty()) {
      proposals.push_back({{"name", name}, {"list", MostApps(per_page)}, {"apps", AppsJSON(members)}});
      continue;
    }
    for (const looseApp* app : members) given.erase(app->bundle);
  }
  return proposals;
}

json aiPlan(Studio& studio, const std::string& prompt, const PlanScope& scope, const planner::Organise& organise) {
  if (prompt.empty()) return {{"ok", false}, {"error", kEmptyPrompt}};
  // Read before the lock: the disk stays out of the section every request
  // waits on.
  const std::vector<std::string> pinned = studio.store().LoadPrefs().pinned;
  Collected collected = studio.WithState([&](const SessionState& state) {
    Collected c{looseApps(state, pinned, scope), existingFolders(state, scope), {}};
    for (size_t k = 0; k < c.folders.size(); ++k) {
      c.shown.push_back({"f" + std::to_string(k + 1), c.folders[k].name,
                         folderMemberNames(state, c.folders[k].anchor, kFolderNamesShown)});
    }
    return c;
  });
  if (collected.apps.empty()) return {{"ok", false}, {"error", kNothingLoose}};

  planner::Request request{prompt, {}, std::move(collected.shown)};
  for (size_t n = 0; n < collected.apps.size(); ++n) {
    const looseApp& app = collected.apps[n];
    std::optional<catalog::Entry> known = studio.catalog().Cached(app.bundle);
    request.apps.push_back({"a" + std::to_string(n + 1), app.name, known ? known->genre : ""});
  }
  planner::Outcome outcome = organise(request);
  if (!outcome.ok()) {
    json failed = {{"ok", false}, {"error", outcome.error}};
    if (!outcome.code.empty()) failed["code"] = outcome.code;
    return failed;
  }
  return {{"ok", true},
          {"folders", proposalsFor(outcome.plan, collected.apps, collected.folders)},
          {"note", outcome.plan.note},
          {"considered", collected.apps.size()},
          {"left_today", outcome.plan.left_today}};
}

void registerPlanRoutes(Router& router, Studio& studio) {
  // Settings are read at each request, so a hand-edited prefs.json or key
  // file counts from the next request on.
  auto settings = [&studio] { return planner::LoadSettings(studio.store().LoadPrefs().services, studio.store().Root()); };

  router.Add("/api/ai/plan", [&studio, settings](const HttpRequest& request) {
    std::string prompt;
    PlanScope scope;
    Result<void> read = RequestBody::ReadAll(request, [&](RequestBody& b) {
      b.Read("prompt", prompt).Read("scope", scope.scope).Read("list", scope.page).Read("bundles", scope.bundles);
    });
    if (!read) {
      // A body that cannot be decoded counts as empty.
      prompt.clear();
      scope = PlanScope{};
    }
    planner::Organise organise = planner::Choose(settings(), net::CurlClient());
    return writeJSON(aiPlan(studio, TrimSpace(prompt), scope, organise));
  });

  router.Add("/api/ai/planner", [settings](const HttpRequest&) {
    planner::Info info = planner::Describe(settings());
    return writeJSON({{"ok", true},
                      {"kind", info.kind},
                      {"label", info.label},
                      {"examples", info.examples},
                      {"words", info.words}});
  });
}

}  // namespace corvane::server
