// `/api/arrange` and `/api/suggest`, and the session side of sorting and
// of arranging by App Store category: where names, icon tones and
// categories come from.

#include <set>
#include <string>

#include "base/utf8.h"
#include "model/ops.h"
#include "model/web_clip.h"
#include "server/body.h"
#include "server/organise.h"
#include "server/edit.h"
#include "server/state_view.h"
#include "server/structure.h"

namespace corvane::server {

namespace {

// Categories with fewer installed user apps make no group.
constexpr size_t kMinCategoryGroup = 3;

}  // namespace

void WarmTones(const Studio& studio, std::string_view mode) {
  if (!ByColour(mode)) return;
  std::set<std::string> bundles = studio.WithState([](const SessionState& s) { return model::AppSet(s.working); });
  for (const std::string& bundle : bundles) (void)toneOf(studio.store(), bundle);
}

// Tones come from the cache WarmTones filled, never from a file: this runs
// under the session lock, and a stalled read (a FIFO in the cache) would
// hold every request. An icon it could not reach sorts as unknown.
Result<int> sortLooseLocked(SessionState& state, const SortOptions& options) {
  const bool by_colour = ByColour(options.mode);
  TileNamer namer(state.names);
  EntryFn entry_for = [&](const model::Value& item) {
    const bool clip = model::IsWebClip(item);
    // A clip sorts by the name it is drawn with.
    SortEntry entry{item, Tone{}, false, LowerText(clip ? namer.otherName(item) : namer.niceName(item)), clip};
    if (by_colour) {
      // A clip's icon, when one is cached, is kept under its identifier.
      std::string bundle = clip ? model::Identity(item) : model::BundleOf(item);
      if (std::optional<Tone> tone = cachedTone(bundle)) {
        entry.tone = *tone;
        entry.known = true;
      }
    }
    return entry;
  };
  return sortLoose(state.working, options, CapacityOf(state), entry_for);
}

CategoryCount categoryGroups(Studio& studio) {
  std::vector<std::string> ids = studio.WithState([](const SessionState& s) {
    std::vector<std::string> user;
    for (const device::App& app : s.apps) {
      if (app.type == "User") user.push_back(app.bundle);
    }
    return user;
  });
  // Outside `mu`: this may wait for the lookup service.
  catalog::Entries entries = studio.catalog().Lookup(ids);
  CategoryCount out;
  for (const auto& [id, entry] : entries) {
    if (!entry.genre.empty()) ++out.known;
  }
  out.groups = catalog::Group(ids, entries, kMinCategoryGroup);
  return out;
}

ChangeOutcome arrangeByCategoryLocked(SessionState& state, int list, const CategoryGroups& groups) {
  Result<std::vector<std::string>> made =
      ArrangeByCategory(state.working, list, groups, CapacityOf(state).folder_per_page);
  if (!made) return ChangeOutcome::Refused(made.error().text());
  return ChangeOutcome::Committed({{"folders", *made}});
}

void registerArrangeRoutes(Router& router, Studio& studio) {
  router.Add("/api/suggest", [&studio](const HttpRequest&) {
    CategoryCount found = categoryGroups(studio);
    nlohmann::json groups = nlohmann::json::object();
    for (const auto& [name, ids] : found.groups) groups[name] = ids;
    return writeJSON({{"ok", true}, {"groups", std::move(groups)}, {"known", found.known}});
  });

  router.Add("/api/arrange", [&studio](const HttpRequest& request) {
    std::string mode;
    int list = 0;
    // The slow parts run before the session lock: decoding icons for a
    // colour sort, asking the lookup service for categories. Only a
    // readable body gets here with a mode; an unreadable one is refused by
    // ChangeRoute. A page that does not exist is refused there too,
    // without a lookup.
    std::optional<CategoryCount> categories;
    if (Result<void> peek = RequestBody::ReadAll(request, [&](RequestBody& b) { b.Read("mode", mode).Read("list", list); });
        peek) {
      WarmTones(studio, mode);
      bool page_exists = studio.WithState(
          [&](const SessionState& s) { return list >= 1 && static_cast<size_t>(list) < s.working.size(); });
      if (mode == "category" && page_exists) categories = categoryGroups(studio);
    }
    return ChangeRoute(studio, request, [&](RequestBody& b) { b.Read("mode", mode).Read("list", list); },
                       [&](SessionState& state) {
                         if (mode == "category") {
                           // The groups depend only on the installed apps, so
                           // an edit that landed since the lookup leaves them
                           // valid.
                           return arrangeByCategoryLocked(state, list,
                                                          categories ? categories->groups : CategoryGroups{});
                         }
                         if (list < 1 || static_cast<size_t>(list) >= state.working.size()) {
                           return ChangeOutcome::Refused(model::kPageNotFound);
                         }
                         SortOptions options{mode, {list}, {}, false, {}};
                         Result<int> sorted = sortLooseLocked(state, options);
                         if (!sorted) return ChangeOutcome::Refused(sorted.error().text());
                         return ChangeOutcome::Committed({{"sorted", *sorted}});
                       });
  });
}

}  // namespace corvane::server
