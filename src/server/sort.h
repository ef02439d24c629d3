// Sorting the loose apps of chosen Home Screen pages by name or by icon
// colour.
//
// In place, only the slots apps and web clips already hold are reordered:
// folders, widgets and other items keep theirs and apps inside folders are
// not touched. Web clips sort by their name, or by colour when their icon
// is known, else after the apps. Unfolded, the apps inside the chosen pages' folders are taken
// out too, the folders disappear, and the sorted apps are poured into the
// pages after the items each page keeps, with new pages at the end when
// needed. The dock is never sorted.
//
// Pure over the layout; the caller's edit step works on a snapshot and
// puts it back when a sort fails.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "model/items.h"
#include "server/edit.h"
#include "server/tone.h"

namespace corvane::server {

// One app or web clip being sorted.
struct SortEntry {
  model::Value item;
  Tone tone;           // only when sorting by colour
  bool known = false;  // a tone could be worked out from the icon
  std::string name;    // display name in lower case
  bool clip = false;   // a web clip
};

// What to sort and how. `mode` "colour" sorts by colour, any other by
// name; an empty `apps` means every app; an empty `bands` the default
// band order.
struct SortOptions {
  std::string mode;
  std::vector<int> lists;
  std::vector<std::string> apps;
  bool unfold = false;
  std::vector<std::string> bands;
};

bool ByColour(std::string_view mode);

// Whether `x` sorts before `y`: by lower-cased name compared byte by
// byte; by colour, entries with a known tone first, then band position,
// then toneLess; among those without one, apps before web clips; then
// name.
using EntryLess = std::function<bool(const SortEntry& x, const SortEntry& y)>;
EntryLess lessFor(std::string_view mode, const std::vector<std::string>& bands);

// The entry of one app item; given by the session, which knows names and
// icons.
using EntryFn = std::function<SortEntry(const model::Value& item)>;

// Sorts the layout as `options` say and answers how many apps (web clips
// aside) were sorted.
// `capacity` gives the cells of a page, what each kept item takes and the
// page limit for unfolding.
Result<int> sortLoose(model::Layout& layout, const SortOptions& options, const Capacity& capacity,
                      const EntryFn& entry_for);

}  // namespace corvane::server
