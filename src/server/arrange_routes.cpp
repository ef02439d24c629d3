// `/api/arrange`, and the session side of sorting: where names and icon
// tones come from.

#include <set>
#include <string>

#include "base/utf8.h"
#include "model/ops.h"
#include "server/body.h"
#include "server/edit.h"
#include "server/state_view.h"
#include "server/structure.h"

namespace corvane::server {

namespace {

constexpr const char* kUnknownMode =
    "Corvane did not recognize that change. Please reload the editor, and then try again.";

}  // namespace

void WarmTones(const Studio& studio, std::string_view mode) {
  if (!ByColour(mode)) return;
  std::set<std::string> bundles = studio.WithState([](const SessionState& s) { return model::AppSet(s.working); });
  for (const std::string& bundle : bundles) (void)toneOf(bundle, studio.store().IconPath(bundle));
}

// Tones come from the cache WarmTones filled; an icon it could not reach
// (an app placed since) is read here, under `mu`, as the exception.
Result<int> sortLooseLocked(const Studio& studio, SessionState& state, const SortOptions& options) {
  const bool by_colour = ByColour(options.mode);
  TileNamer namer(state.names);
  EntryFn entry_for = [&](const model::Value& item) {
    SortEntry entry{item, Tone{}, false, LowerText(namer.niceName(item))};
    if (by_colour) {
      std::string bundle = model::BundleOf(item);
      if (std::optional<Tone> tone = toneOf(bundle, studio.store().IconPath(bundle))) {
        entry.tone = *tone;
        entry.known = true;
      }
    }
    return entry;
  };
  return sortLoose(state.working, options, CapacityOf(state), entry_for);
}

void registerArrangeRoutes(Router& router, Studio& studio) {
  router.Add("/api/arrange", [&studio](const HttpRequest& request) {
    std::string mode;
    int list = 0;
    // Decoding icons is disk work: done before the session lock, so the
    // sort under it finds every tone cached. Only a readable body gets here
    // with a mode; an unreadable one is refused by ChangeRoute.
    if (Result<void> peek = RequestBody::ReadAll(request, [&](RequestBody& b) { b.Read("mode", mode); }); peek) {
      WarmTones(studio, mode);
    }
    return ChangeRoute(studio, request, [&](RequestBody& b) { b.Read("mode", mode).Read("list", list); },
                       [&](SessionState& state) {
                         // Arranging by App Store category needs the catalog,
                         // which this build does not have.
                         if (mode == "category") return ChangeOutcome::Refused(kUnknownMode);
                         if (list < 1 || static_cast<size_t>(list) >= state.working.size()) {
                           return ChangeOutcome::Refused(model::kPageNotFound);
                         }
                         SortOptions options{mode, {list}, {}, false, {}};
                         Result<int> sorted = sortLooseLocked(studio, state, options);
                         if (!sorted) return ChangeOutcome::Refused(sorted.error().text());
                         return ChangeOutcome::Committed({{"sorted", *sorted}});
                       });
  });
}

}  // namespace corvane::server
