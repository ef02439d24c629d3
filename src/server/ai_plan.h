// Organising from a request in words: the apps and folders a planner is
// shown, and the checks that turn its plan into folder proposals the
// editor shows and then makes with `gather` and `gather_into`.
//
// Nothing here changes the layout. The session lock is held only while
// the apps and folders are collected; the planner runs without it (it may
// take minutes), so edits go on meanwhile. Proposals name apps by bundle
// id, so they stay valid while the layout changes. Bundle ids never reach
// the planner: it sees short ids made for one request.
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "planner/plan.h"
#include "server/http_types.h"
#include "server/studio.h"

namespace corvane::server {

// One app that may be organised.
struct looseApp {
  std::string bundle;
  std::string name;  // display name
  int list = 0;      // the page it is on
};

// One folder already on the pages.
struct knownFolder {
  std::string name;    // its label
  std::string anchor;  // the bundle id of its first member that has one
  int list = 0;        // its page
};

// What the editor asks to organise: "all" pages, one "page" (`page`), or
// the "selected" apps (`bundles`).
struct PlanScope {
  std::string scope;
  int page = 0;
  std::vector<std::string> bundles;
};

// The top-level apps with a bundle id on the scope's pages, each once,
// leaving out `pinned` apps and, for "selected", apps not in `bundles`.
// Apps in folders and in the dock are never taken. Needs `mu`.
std::vector<looseApp> looseApps(const SessionState& state, const std::vector<std::string>& pinned,
                                const PlanScope& scope);
// The top-level folders with at least one member that has a bundle id, on
// page `scope.page` for "page" and on every page otherwise. Needs `mu`.
std::vector<knownFolder> existingFolders(const SessionState& state, const PlanScope& scope);
// The display names of the members of the first top-level folder on the
// pages that holds `bundle`, at most `limit`; empty when none does.
// Needs `mu`.
std::vector<std::string> folderMemberNames(const SessionState& state, const std::string& bundle, size_t limit);

// The answer of `/api/ai/plan` for `prompt` (already trimmed): `ok`,
// `folders`, `note`, `considered` and `left_today`; or `ok` false, `error`
// and `code` when the planner gave one. `organise` is called without any
// lock held.
nlohmann::json aiPlan(Studio& studio, const std::string& prompt, const PlanScope& scope,
                      const planner::Organise& organise);

// The checks a plan passes before the editor sees it: ids that name no
// app are ignored, an app goes to the first folder that claims it, an
// existing folder gets at least one app, a new folder a name and at least
// two (its apps are freed for later folders otherwise).
nlohmann::json proposalsFor(const planner::Plan& plan, const std::vector<looseApp>& apps,
                            const std::vector<knownFolder>& folders);

// `/api/ai/plan`, and `/api/ai/planner`: which planner is in use, what it
// can be asked and, for the built-in one, the words it understands.
void registerPlanRoutes(Router& router, Studio& studio);

}  // namespace corvane::server
