// Which page of the layout being edited is which page of the phone's.
//
// Pages are matched by what they hold, not by where they are: after page 2
// of four is deleted, the working pages 2 and 3 are the phone's pages 3
// and 4, unchanged; a page dragged to the front is one page moved, not
// every page rearranged. The dock only ever matches the dock.
//
// The order of the rules, each on the pages the earlier ones left:
//   1. the longest run of identical pages in the same order (a diff of the
//      two sequences of list identities);
//   2. identical pages elsewhere, the nearest first (pages moved);
//   3. pages at the same place sharing at least half of the items of the
//      smaller of the two (a page that gained much, or lost much);
//   4. pages sharing at least half of the items of the larger of the two,
//      most shared first, then the nearest (pages edited, moved or not);
//   5. pages left over between the same two matched pages, in order (a
//      page emptied or replaced in place).
// Baseline pages still unmatched were deleted; working pages still
// unmatched are new. Matched pages out of order against the longest
// ordered run of matches were moved.
//
// Pure and deterministic; O(pages² × items of a page) at worst.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "model/items.h"
#include "server/list_identity.h"

namespace corvane::server {

// The items of a list as a sorted multiset of identities: apps by bundle
// (also those in folders), folders by folderKey, widgets by providing
// bundle, other items by label.
std::vector<std::string> ItemTokens(const model::Value& list);

enum class Side { kBaseline, kWorking };
// The ItemTokens of list `index` of one side; asked only for pages the
// identities alone cannot match, and the answer must outlive the match.
using TokensFn = std::function<const std::vector<std::string>&(Side side, size_t index)>;

struct PageMatch {
  std::vector<int> was;     // per working list: its baseline list, -1 for a new page
  std::vector<int> now;     // per baseline list: its working list, -1 for a deleted page
  std::vector<bool> moved;  // per working list: matched out of order
};

PageMatch MatchPages(const std::vector<ListIdentity>& baseline, const std::vector<ListIdentity>& working,
                     const TokensFn& tokens);

}  // namespace corvane::server
