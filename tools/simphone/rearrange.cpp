/*
 * Turns a layout a client wrote into the one the phone keeps. CloseUp builds a new tree from
 * copies, and Rearrange starts from that result and may add one page of apps that the write left
 * out. To find them it collects the apps of the closed-up layout and of the previous one and
 * compares bundle identifiers. The input trees are read but not changed, and the returned tree
 * holds copies of their items.
 */
#include "simphone/rearrange.h"

#include <vector>

#include "simphone/items.h"

namespace corvane::simphone {

namespace {

// A copy of `list` without its entries that are not dictionaries, and with
// the same gaps closed in each folder's pages.
Plist WithoutGaps(plist_t list) {
  Plist kept = NewArray();
  for (uint32_t i = 0; i < Size(list); ++i) {
    plist_t item = At(list, i);
    if (!IsDict(item)) continue;
    Plist copy = Copy(item);
    // The item's copy still has its old pages, so they are rebuilt and set over "iconLists". The
    // recursion also closes gaps in folders inside folders; a page that is not a list is copied as
    // it is.
    if (KindOf(item) == Kind::kFolder && IsArray(Get(item, "iconLists"))) {
      plist_t pages = Get(item, "iconLists");
      Plist closed = NewArray();
      for (uint32_t p = 0; p < Size(pages); ++p) {
        plist_t page = At(pages, p);
        Append(closed.get(), IsArray(page) ? WithoutGaps(page) : Copy(page));
      }
      Set(copy.get(), "iconLists", std::move(closed));
    }
    Append(kept.get(), std::move(copy));
  }
  return kept;
}

// The app items of `list`, folders opened, in order.
void CollectApps(plist_t list, std::vector<plist_t>* out) {
  for (uint32_t i = 0; i < Size(list); ++i) {
    plist_t item = At(list, i);
    if (KindOf(item) == Kind::kApp) out->push_back(item);
    for (plist_t page : FolderPages(item)) CollectApps(page, out);
  }
}

std::set<std::string> PlacedApps(plist_t layout) {
  std::vector<plist_t> apps;
  for (uint32_t l = 0; l < Size(layout); ++l) CollectApps(At(layout, l), &apps);
  std::set<std::string> placed;
  for (plist_t app : apps) placed.insert(AppBundle(app));
  return placed;
}

}  // namespace

Plist CloseUp(plist_t written, size_t max_pages) {
  Plist out = NewArray();
  for (uint32_t l = 0; l < Size(written); ++l) {
    plist_t list = At(written, l);
    if (!IsArray(list)) continue;
    Plist kept = WithoutGaps(list);
    // The first entry that is a list becomes the dock, even when it is empty or follows entries
    // that were skipped.
    bool is_dock = Size(out.get()) == 0;
    if (!is_dock && Size(kept.get()) == 0) continue;
    // The count includes the dock. With max_pages 2, pages are added at sizes 1 and 2, and size 3
    // (the dock and two pages) ends the loop.
    if (!is_dock && Size(out.get()) > max_pages) break;
    Append(out.get(), std::move(kept));
  }
  if (Size(out.get()) == 0) Append(out.get(), NewArray());
  return out;
}

Plist Rearrange(plist_t written, plist_t before, const std::set<std::string>& installed, size_t max_pages,
                LeftOut left_out_apps) {
  Plist out = CloseUp(written, max_pages);
  if (left_out_apps == LeftOut::kKeepOff) return out;
  // Taken after CloseUp, so apps on pages cut off by the limit count as left out and can come
  // back.
  std::set<std::string> placed = PlacedApps(out.get());
  std::vector<plist_t> before_apps;
  for (uint32_t l = 0; l < Size(before); ++l) CollectApps(At(before, l), &before_apps);
  Plist left_out = NewArray();
  for (plist_t app : before_apps) {
    std::string bundle = AppBundle(app);
    // The insert both tests and records: an app already placed, or met twice in `before`, is not
    // added again.
    if (!installed.contains(bundle) || !placed.insert(bundle).second) continue;
    Append(left_out.get(), Copy(app));
  }
  // This page comes on top of the limit CloseUp applied, so the result can have max_pages + 1
  // pages.
  if (Size(left_out.get()) > 0) Append(out.get(), std::move(left_out));
  return out;
}

}  // namespace corvane::simphone
