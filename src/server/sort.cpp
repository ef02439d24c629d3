// The loose-app sorter.

#include "server/sort.h"

#include <algorithm>
#include <set>
#include <utility>

#include "model/web_clip.h"

namespace corvane::server {

namespace {

using model::Layout;
using model::Value;

// Also the answer when no listed page is usable, since nothing is then collected.
constexpr const char* kTooFewToSort = "There are not enough apps here to sort.";

// The pages to sort: the listed ones that are pages, once each, ascending.
std::vector<int> ChosenPages(const Layout& layout, const std::vector<int>& lists) {
  // The set drops repeats and puts the pages in ascending order, which SortUnfolded needs. With
  // four lists, {3, 1, 3, 0, 9} gives {1, 3}.
  std::set<int> pages;
  for (int list : lists) {
    // List 0 is not a page. The lower bound is tested before the cast, so a negative number cannot
    // turn into a huge index, and the array test lets later code dereference without checking.
    if (list >= 1 && static_cast<size_t>(list) < layout.size() && layout[list].array() != nullptr) pages.insert(list);
  }
  return {pages.begin(), pages.end()};
}

// A band missing from `order` gets the position order.size(), which sorts it after every listed
// band.
size_t BandPosition(const Tone& tone, const std::vector<std::string>& order) {
  auto it = std::find(order.begin(), order.end(), BandOf(tone));
  return static_cast<size_t>(it - order.begin());
}

Error TooManyPages(size_t apps, size_t pages, int limit) {
  return Error("Taking all " + std::to_string(apps) + " apps out of their folders would need " +
               std::to_string(pages) + " Home Screen pages, but iOS allows at most " + std::to_string(limit) +
               ". Try sorting fewer pages at a time, or leave the folders as they are.");
}

struct Slot {
  int list;
  size_t position;
};

// What a sort moves: apps, and web clips, which have no App Library copy
// but sit on a page as an app does.
bool Sortable(const Value& item) { return model::IsApp(item) || model::IsWebClip(item); }

// The answer counts apps: the editor says "N apps sorted".
int AppsAmong(const std::vector<SortEntry>& entries) {
  return static_cast<int>(std::count_if(entries.begin(), entries.end(), [](const SortEntry& e) { return !e.clip; }));
}

// Permutes the sorted items among the places they already hold, so everything else stays put: c,
// widget, a becomes a, widget, c. Places run across pages, so an item may change page.
Result<int> SortInPlace(Layout& layout, const std::vector<int>& pages, const SortOptions& options,
                        const EntryLess& less, const EntryFn& entry_for) {
  std::set<std::string, std::less<>> filter(options.apps.begin(), options.apps.end());
  std::vector<Slot> slots;
  std::vector<SortEntry> entries;
  for (int list : pages) {
    plist::Array& page = *layout[list].array();
    for (size_t i = 0; i < page.size(); ++i) {
      if (!Sortable(page[i])) continue;
      // An empty filter lets everything sortable through; a filter that names apps leaves web
      // clips where they are.
      if (!filter.empty() && (!model::IsApp(page[i]) || !filter.contains(model::BundleOf(page[i])))) continue;
      // Slots and entries grow together, and only the entries are sorted afterwards: the i-th
      // entry in order goes to the i-th slot in page order.
      slots.push_back({list, i});
      entries.push_back(entry_for(page[i]));
    }
  }
  if (entries.size() < 2) return Error(kTooFewToSort);
  // Stable, so entries that compare equal keep their order on the pages.
  std::stable_sort(entries.begin(), entries.end(), less);
  for (size_t i = 0; i < slots.size(); ++i) {
    (*layout[slots[i].list].array())[slots[i].position] = std::move(entries[i].item);
  }
  return AppsAmong(entries);
}

// What unfolding collects: the apps to sort and, per chosen page, the
// items it keeps (widgets, other items, folder members that are not apps).
struct Unfolded {
  std::vector<SortEntry> entries;
  // One array per chosen page, in the same order as `pages`, even when nothing is kept; the refill
  // relies on the matching index.
  std::vector<plist::Array> kept;
};

Unfolded Collect(const Layout& layout, const std::vector<int>& pages, const EntryFn& entry_for) {
  Unfolded out;
  // Shared by all chosen pages, so the first copy in page order wins even when the second is on
  // another page or in a folder.
  std::set<std::string> seen;
  for (int list : pages) {
    plist::Array kept;
    auto take = [&](const Value& item) {
      if (!Sortable(item)) {
        kept.push_back(item);
        return;
      }
      // Items without a bundle cannot be told apart by it, so they are all taken.
      std::string bundle = model::BundleOf(item);
      // The layout holds each app once; a second copy is dropped.
      if (!bundle.empty() && !seen.insert(bundle).second) return;
      out.entries.push_back(entry_for(item));
    };
    for (const Value& item : *layout[list].array()) {
      if (model::IsFolder(item)) {
        // The folder itself is not kept: its members take its place in the collecting order.
        for (const Value* member : model::FolderMemberRefs(item)) take(*member);
      } else {
        take(item);
      }
    }
    out.kept.push_back(std::move(kept));
  }
  return out;
}

// Fills the chosen pages around what they keep, then adds pages for the rest. With 24 cells a
// page, a kept widget of 4 cells and 30 apps, the page takes 20 and one added page takes 10.
Result<int> SortUnfolded(Layout& layout, const std::vector<int>& pages, const EntryLess& less,
                         const Capacity& capacity, const EntryFn& entry_for) {
  Unfolded found = Collect(layout, pages, entry_for);
  if (found.entries.size() < 2) return Error(kTooFewToSort);
  std::stable_sort(found.entries.begin(), found.entries.end(), less);

  size_t next = 0;
  std::vector<plist::Array> refilled;
  for (plist::Array& content : found.kept) {
    int used = 0;
    for (const Value& item : content) used += cellsOf(item, capacity);
    // Each entry counts as one cell. A page whose kept items already fill it takes none.
    while (used < capacity.cells_per_page && next < found.entries.size()) {
      content.push_back(std::move(found.entries[next++].item));
      ++used;
    }
    refilled.push_back(std::move(content));
  }
  std::vector<plist::Array> added;
  while (next < found.entries.size()) {
    plist::Array page;
    while (static_cast<int>(page.size()) < capacity.cells_per_page && next < found.entries.size()) {
      page.push_back(std::move(found.entries[next++].item));
    }
    added.push_back(std::move(page));
  }

  Layout result;
  size_t chosen = 0;
  for (size_t list = 0; list < layout.size(); ++list) {
    // One cursor is enough because `pages` is ascending; its bound is tested first, as it passes
    // the end after the last chosen page.
    if (chosen >= pages.size() || static_cast<int>(list) != pages[chosen]) {
      result.push_back(std::move(layout[list]));
      continue;
    }
    // A chosen page left with nothing is dropped, and the pages after it move up.
    if (!refilled[chosen].empty()) result.emplace_back(std::move(refilled[chosen]));
    // Added pages go right after the last chosen page, ahead of any unchosen ones that follow.
    if (++chosen == pages.size()) {
      for (plist::Array& page : added) result.emplace_back(std::move(page));
    }
  }
  // List 0 does not count towards the limit, but unchosen pages do. The empty test keeps the
  // unsigned subtraction from wrapping.
  size_t page_count = result.empty() ? 0 : result.size() - 1;
  if (static_cast<int>(page_count) > capacity.max_pages) {
    return TooManyPages(found.entries.size(), page_count, capacity.max_pages);
  }
  layout = std::move(result);
  // Only `item` was moved out of the entries, so their clip flags can still be counted.
  return AppsAmong(found.entries);
}

}  // namespace

// Any other mode, misspelt ones included, sorts by name.
bool ByColour(std::string_view mode) { return mode == "colour"; }

EntryLess lessFor(std::string_view mode, const std::vector<std::string>& bands) {
  if (!ByColour(mode)) return [](const SortEntry& x, const SortEntry& y) { return x.name < y.name; };
  // Copied into the comparator, which may outlive the caller's `bands`.
  const std::vector<std::string> order = bands.empty() ? DefaultBands() : bands;
  return [order](const SortEntry& x, const SortEntry& y) {
    if (x.known != y.known) return x.known;
    // Entries without a known tone come last, apps before web clips. Among known tones, clips and
    // apps mix freely.
    if (!x.known && x.clip != y.clip) return !x.clip;
    if (x.known) {
      size_t px = BandPosition(x.tone, order), py = BandPosition(y.tone, order);
      if (px != py) return px < py;
      // Asked both ways round: when neither tone is less they tie, and the name decides.
      if (toneLess(x.tone, y.tone)) return true;
      if (toneLess(y.tone, x.tone)) return false;
    }
    return x.name < y.name;
  };
}

Result<int> sortLoose(Layout& layout, const SortOptions& options, const Capacity& capacity,
                      const EntryFn& entry_for) {
  std::vector<int> pages = ChosenPages(layout, options.lists);
  EntryLess less = lessFor(options.mode, options.bands);
  // `options.apps` narrows only the in-place sort; unfolding takes every sortable item on the
  // chosen pages.
  if (options.unfold) return SortUnfolded(layout, pages, less, capacity, entry_for);
  return SortInPlace(layout, pages, options, less, entry_for);
}

}  // namespace corvane::server
