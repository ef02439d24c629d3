/*
 * Exercises page matching on layouts written as short text, with no phone or session involved.
 * Each table row is parsed into a baseline and a working layout, reduced to list identities,
 * matched, and rendered back to a short string that is compared with the expected one. Item tokens
 * are supplied lazily through a callback, as the matcher asks for them. A separate test pins the
 * token format that this callback relies on.
 */
#include "server/page_match.h"

#include <gtest/gtest.h>

#include <map>
#include <sstream>

#include "model/test_layout_text.h"

namespace corvane::server {
namespace {

using model::testing::Parse;

// The match written the way the table reads: for each working list, the
// phone's list it is ("+" for a new page), with "*" when it moved.
std::string Shown(const PageMatch& m) {
  std::ostringstream out;
  for (size_t w = 0; w < m.was.size(); ++w) {
    if (w > 0) out << ' ';
    if (m.was[w] < 0) {
      out << '+';
    } else {
      out << m.was[w] << (m.moved[w] ? "*" : "");
    }
  }
  return out.str();
}

// The token map lives in this frame, so it outlasts the match. A std::map does not relocate its
// values on insertion, so references handed out earlier survive later lookups.
PageMatch Match(const model::Layout& baseline, const model::Layout& working) {
  std::vector<ListIdentity> old_ids, new_ids;
  for (const model::Value& list : baseline) old_ids.push_back(IdentityOf(list));
  for (const model::Value& list : working) new_ids.push_back(IdentityOf(list));
  std::map<std::pair<Side, size_t>, std::vector<std::string>> tokens;
  // The explicit return type matters: a deduced one would return a copy, leaving the reference to
  // a temporary.
  return MatchPages(old_ids, new_ids, [&](Side side, size_t i) -> const std::vector<std::string>& {
    auto& t = tokens[{side, i}];
    t = ItemTokens(side == Side::kBaseline ? baseline[i] : working[i]);
    return t;
  });
}

TEST(PageMatchTest, PagesAreMatchedByWhatTheyHold) {
  struct Case {
    const char* label;
    const char* baseline;
    const char* working;
    const char* match;
  };
  // Lists are separated by "|", the dock is list 0, and "-" is an empty page. In "an app moved off
  // a page that is then deleted", working page 1 (p q x) shares only x with old page 1, one of
  // three, but p and q with old page 2, two of three, so it is 2.
  const Case cases[] = {
      {"nothing changed", "d | a | b", "d | a | b", "0 1 2"},
      {"page 2 of four deleted", "d | a b | c e | f g | h i", "d | a b | f g | h i", "0 1 3 4"},
      {"page 3 moved to the front", "d | a | b | c | e", "d | c | a | b | e", "0 3* 1 2 4"},
      {"page 1 moved to the end", "d | a | b | c", "d | b | c | a", "0 2 3 1*"},
      {"two pages swapped", "d | a | b", "d | b | a", "0 2* 1"},
      {"a page added in the middle", "d | a | b", "d | a | - | b", "0 1 + 2"},
      {"a page added at the end", "d | a | b", "d | a | b | x", "0 1 2 +"},
      {"apps swapped between pages", "d | a b c | x y z", "d | a b y | x c z", "0 1 2"},
      // Not the folder's old page matched to the page it went to.
      {"a folder moved onto a page of one app", "d | Work{a,b} | c", "d | - | c Work{a,b}", "0 1 2"},
      {"an app moved off a page that is then deleted", "d | x y z | p q", "d | p q x", "0 2"},
      {"a page emptied in place", "d | a b | c e | f g", "d | a b c e | - | f g", "0 1 2 3"},
      {"a page edited and moved", "d | a b c | e f | g h", "d | g h x | a b c | e f", "0 3* 1 2"},
      {"a page deleted and another added are not one page", "d | a | b | c", "d | a | c | x", "0 1 3 +"},
      {"a page that kept too little of another is new", "d | a b c d e | f", "d | f | a", "0 2 +"},
      {"the dock matches the dock", "d | a", "e | a", "0 1"},
      // Pages that hold the same items: the one identical to the page kept
      // is the one kept, and of two empty pages the first stays.
      {"look-alike pages", "d | a b | b a | c", "d | b a | c", "0 2 3"},
      {"two empty pages, one deleted", "d | a | - | - | b", "d | a | - | b", "0 1 2 4"},
      {"a folder renamed", "d | Work{a,b} c", "d | Jobs{a,b} c", "0 1"},
      {"nothing loaded", "", "", ""},
  };
  for (const Case& c : cases) {
    model::Layout baseline = *c.baseline ? Parse(c.baseline) : model::Layout{};
    model::Layout working = *c.working ? Parse(c.working) : model::Layout{};
    PageMatch m = Match(baseline, working);
    EXPECT_EQ(Shown(m), c.match) << c.label;
    // The two directions must agree: if working list 1 was baseline list 3, then now[3] must be 1.
    for (size_t w = 0; w < m.was.size(); ++w) {
      if (m.was[w] >= 0) {
        EXPECT_EQ(m.now[static_cast<size_t>(m.was[w])], static_cast<int>(w)) << c.label;
      }
    }
  }
}

TEST(PageMatchTest, TokensCountFolderMembersAndWidgetsByProvider) {
  // One app, a folder with its two members, and one widget make 1 + 3 + 1 = 5 tokens.
  model::Value list = Parse("a Games{b,c} WM1").front();
  std::vector<std::string> tokens = ItemTokens(list);
  ASSERT_EQ(tokens.size(), 5u);
  // Sorting puts "app:" before "folder:" before "widget:", so these positions are fixed.
  EXPECT_EQ(tokens[0], "app:a");
  EXPECT_EQ(tokens[1], "app:b");
  EXPECT_EQ(tokens[2], "app:c");
  EXPECT_TRUE(tokens[3].starts_with("folder:Games")) << tokens[3];
  EXPECT_EQ(tokens[4], "widget:WM1");
  EXPECT_TRUE(ItemTokens(model::Value("not a list")).empty());
}

}  // namespace
}  // namespace corvane::server
