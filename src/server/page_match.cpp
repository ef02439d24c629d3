/*
 * Works out which page of the working layout is which page of the baseline, and which of the
 * matched pages were moved. MatchPages pairs the docks and then runs five rules from strict to
 * loose; they share one PageMatch, and each rule pairs only pages that earlier ones left free, so
 * their order decides the result. The first two rules compare page identities, the next two
 * compare sorted lists of item tokens, and the last goes by position alone. A final pass over the
 * finished pairs marks the moved pages.
 */
#include "server/page_match.h"

#include <algorithm>
#include <map>
#include <tuple>

#include "model/widgets.h"
#include "server/changes.h"

namespace corvane::server {

namespace {

using Ids = std::vector<ListIdentity>;

// The subtraction is unsigned, so the smaller value must come second or the result would wrap to a
// huge number.
size_t Distance(size_t a, size_t b) { return a > b ? a - b : b - a; }

// Writes both directions at once, which keeps was and now inverse to each other. Callers make sure
// that both pages are still free; otherwise an old partner would be left pointing here.
void Pair(PageMatch& m, size_t b, size_t w) {
  m.was[w] = static_cast<int>(b);
  m.now[b] = static_cast<int>(w);
}

// Rule 1: a diff of the two sequences of pages, after their common start
// and end, which is all an edit of one page leaves to compare.
void MatchInOrder(const Ids& b, const Ids& w, PageMatch& m) {
  // Index 0 is the dock, which is paired beforehand, so pages start at 1 and a side with fewer
  // than two lists has none to match.
  if (b.size() < 2 || w.size() < 2) return;
  size_t lo_b = 1, lo_w = 1, hi_b = b.size(), hi_w = w.size();
  while (lo_b < hi_b && lo_w < hi_w && b[lo_b] == w[lo_w]) Pair(m, lo_b++, lo_w++);
  while (lo_b < hi_b && lo_w < hi_w && b[hi_b - 1] == w[hi_w - 1]) Pair(m, --hi_b, --hi_w);
  const size_t nb = hi_b - lo_b, nw = hi_w - lo_w;
  if (nb == 0 || nw == 0) return;
  // The length of the longest common run of each pair of suffixes.
  std::vector<int> len((nb + 1) * (nw + 1), 0);
  auto at = [&](size_t i, size_t j) -> int& { return len[i * (nw + 1) + j]; };
  // Runs backwards because a cell needs its neighbours at i + 1 and j + 1 to be ready.
  for (size_t i = nb; i-- > 0;) {
    for (size_t j = nw; j-- > 0;) {
      at(i, j) = b[lo_b + i] == w[lo_w + j] ? at(i + 1, j + 1) + 1 : std::max(at(i + 1, j), at(i, j + 1));
    }
  }
  // Walks forward along a longest run. For old A B and new B A both choices are worth 1, and the
  // tie skips the old page: A is passed over, B is paired, and A is left to the next rule.
  for (size_t i = 0, j = 0; i < nb && j < nw;) {
    if (b[lo_b + i] == w[lo_w + j]) {
      Pair(m, lo_b + i++, lo_w + j++);
    } else if (at(i + 1, j) >= at(i, j + 1)) {
      ++i;
    } else {
      ++j;
    }
  }
}

// Rule 2.
void MatchSameElsewhere(const Ids& b, const Ids& w, PageMatch& m) {
  for (size_t j = 1; j < w.size(); ++j) {
    if (m.was[j] >= 0) continue;
    // Zero can mean "none yet" because index 0 is the dock and never a candidate. On equal
    // distance the strict comparison keeps the lower baseline page.
    size_t best = 0;
    for (size_t i = 1; i < b.size(); ++i) {
      if (m.now[i] < 0 && b[i] == w[j] && (best == 0 || Distance(i, j) < Distance(best, j))) best = i;
    }
    if (best != 0) Pair(m, best, j);
  }
}

// Counts shared tokens by merging, so both lists must be sorted. Duplicates count as often as both
// sides have them: a a b against a a c gives 2.
size_t Common(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  size_t common = 0;
  for (auto i = a.begin(), j = b.begin(); i != a.end() && j != b.end();) {
    if (*i < *j) {
      ++i;
    } else if (*j < *i) {
      ++j;
    } else {
      ++common, ++i, ++j;
    }
  }
  return common;
}

std::vector<size_t> Unmatched(const std::vector<int>& partners) {
  std::vector<size_t> free;
  // Starts at 1 so that the dock is never offered as a free page.
  for (size_t i = 1; i < partners.size(); ++i) {
    if (partners[i] < 0) free.push_back(i);
  }
  return free;
}

// Rule 3: a page that kept at least half of the smaller of the two where
// it was is still that page, however much it gained.
void MatchInPlace(const TokensFn& tokens, PageMatch& m) {
  for (size_t i = 1; i < m.now.size() && i < m.was.size(); ++i) {
    if (m.now[i] >= 0 || m.was[i] >= 0) continue;
    const std::vector<std::string>& old_tokens = tokens(Side::kBaseline, i);
    const std::vector<std::string>& new_tokens = tokens(Side::kWorking, i);
    size_t common = Common(old_tokens, new_tokens);
    // An old page of 4 tokens and a new one of 10 that share 2 still match, as 2 * 2 reaches 4.
    // Without the test for common > 0, an empty page would match anything, since 0 >= 0 holds.
    if (common > 0 && 2 * common >= std::min(old_tokens.size(), new_tokens.size())) Pair(m, i, i);
  }
}

// Rule 4.
void MatchSimilar(const TokensFn& tokens, PageMatch& m) {
  std::vector<size_t> free_b = Unmatched(m.now), free_w = Unmatched(m.was);
  if (free_b.empty() || free_w.empty()) return;
  struct Candidate {
    size_t common, distance, b, w;
  };
  std::vector<Candidate> candidates;
  for (size_t i : free_b) {
    const std::vector<std::string>& old_tokens = tokens(Side::kBaseline, i);
    for (size_t j : free_w) {
      const std::vector<std::string>& new_tokens = tokens(Side::kWorking, j);
      size_t common = Common(old_tokens, new_tokens);
      // Measured against the larger page, so stricter than the rule before: 4 and 6 tokens need 3
      // in common, and 4 against 10 can never match.
      if (common > 0 && 2 * common >= std::max(old_tokens.size(), new_tokens.size())) {
        candidates.push_back({common, Distance(i, j), i, j});
      }
    }
  }
  std::sort(candidates.begin(), candidates.end(), [](const Candidate& x, const Candidate& y) {
    // The common counts are swapped between the two sides, which sorts them in descending order
    // while the rest ascends. The page numbers at the end settle every tie, so the outcome does
    // not depend on std::sort being unstable.
    return std::tie(y.common, x.distance, x.b, x.w) < std::tie(x.common, y.distance, y.b, y.w);
  });
  for (const Candidate& c : candidates) {
    // A better candidate may already have taken either page, so both are checked again.
    if (m.now[c.b] < 0 && m.was[c.w] < 0) Pair(m, c.b, c.w);
  }
}

// Rule 5: pages left over after the same matched page (or before every
// one) on both sides stand in the same place.
void MatchInGaps(PageMatch& m) {
  std::map<int, std::vector<size_t>> old_after, new_after;  // by the baseline page they follow
  int anchor = -1;
  for (size_t i = 0; i < m.now.size(); ++i) {
    if (m.now[i] >= 0) {
      anchor = static_cast<int>(i);
    } else if (i > 0) {
      old_after[anchor].push_back(i);
    }
  }
  anchor = -1;
  for (size_t j = 0; j < m.was.size(); ++j) {
    if (m.was[j] >= 0) {
      // Stores the partner's baseline index and not j, so that both maps use the same keys. If old
      // page 2 and new page 2 are both left over after matched page 1, they meet under key 1.
      anchor = m.was[j];
    } else if (j > 0) {
      new_after[anchor].push_back(j);
    }
  }
  for (const auto& [after, news] : new_after) {
    auto olds = old_after.find(after);
    if (olds == old_after.end()) continue;
    // Pairs the leftovers of a gap first to first; the surplus on the longer side stays at -1.
    for (size_t k = 0; k < news.size() && k < olds->second.size(); ++k) Pair(m, olds->second[k], news[k]);
  }
}

// Keeps the longest run of matched pages whose baseline order holds (of
// equal runs, the one ending last, so a page dragged to the front is the
// one that moved) and marks the others moved.
void MarkMoved(PageMatch& m) {
  std::vector<size_t> pages;
  for (size_t j = 1; j < m.was.size(); ++j) {
    // Greater than zero leaves out unmatched pages and the dock alike, so neither is ever marked
    // moved.
    if (m.was[j] > 0) pages.push_back(j);
  }
  const size_t n = pages.size();
  std::vector<size_t> run(n, 1);
  std::vector<int> before(n, -1);
  for (size_t k = 0; k < n; ++k) {
    for (size_t i = 0; i < k; ++i) {
      // run[k] is the longest rising run that ends at k, and before[k] the step leading to it.
      if (m.was[pages[i]] < m.was[pages[k]] && run[i] + 1 >= run[k]) {
        run[k] = run[i] + 1;
        before[k] = static_cast<int>(i);
      }
    }
  }
  std::vector<bool> kept(n, false);
  int last = -1;
  for (size_t k = 0; k < n; ++k) {
    // Taking the later of equal runs matters for a swap: with baseline pages in the order 2, 1
    // both runs have length 1, page 1 is kept and page 2, now in front, is the one marked.
    if (last < 0 || run[k] >= run[static_cast<size_t>(last)]) last = static_cast<int>(k);
  }
  for (int k = last; k >= 0; k = before[static_cast<size_t>(k)]) kept[static_cast<size_t>(k)] = true;
  for (size_t k = 0; k < n; ++k) m.moved[pages[k]] = !kept[k];
}

void Take(std::vector<std::string>& tokens, std::string_view kind, const std::string& key) {
  tokens.push_back(std::string(kind) + key);
}

}  // namespace

std::vector<std::string> ItemTokens(const model::Value& list) {
  std::vector<std::string> tokens;
  const plist::Array* items = list.array();
  if (items == nullptr) return tokens;
  for (const model::Value& item : *items) {
    if (!item.is_dict()) continue;
    if (model::IsFolder(item)) {
      // A folder gives a token for itself and one for each app in it, so a page whose loose apps
      // were put in a folder still shares their tokens with its old self. The prefixes keep equal
      // keys of different kinds apart.
      Take(tokens, "folder:", folderKey(item));
      for (const model::Value* member : model::FolderMemberRefs(item)) {
        if (model::IsApp(*member)) Take(tokens, "app:", model::BundleOf(*member));
      }
    } else if (model::IsApp(item)) {
      Take(tokens, "app:", model::BundleOf(item));
    } else if (model::IsWidget(item)) {
      Take(tokens, "widget:", model::WidgetBundle(item));
    } else {
      Take(tokens, "other:", model::Label(item));
    }
  }
  // Common relies on this order when it merges two lists.
  std::sort(tokens.begin(), tokens.end());
  return tokens;
}

PageMatch MatchPages(const Ids& baseline, const Ids& working, const TokensFn& tokens) {
  PageMatch m;
  m.was.assign(working.size(), -1);
  m.now.assign(baseline.size(), -1);
  m.moved.assign(working.size(), false);
  // With either side empty there is no dock to pair, and the vectors already say that nothing
  // matched or moved.
  if (baseline.empty() || working.empty()) return m;
  Pair(m, 0, 0);
  MatchInOrder(baseline, working, m);
  MatchSameElsewhere(baseline, working, m);
  MatchInPlace(tokens, m);
  MatchSimilar(tokens, m);
  MatchInGaps(m);
  MarkMoved(m);
  return m;
}

}  // namespace corvane::server
