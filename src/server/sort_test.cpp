/*
 * Checks sortLoose by running it over layouts written as short text and comparing the printed
 * result, or the error text, with what each case expects. RunCases drives this: it parses a case's
 * start into its own layout, sorts it with the case's options and a page capacity, and compares.
 * Entries takes the place of the session and builds the sort entries from the items alone, so
 * names and tones are fixed by the tests. The tests cover sorting in place, unfolding folders into
 * pages, and the colour order.
 */
#include "server/sort.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "model/test_layout_text.h"
#include "model/web_clip.h"

namespace corvane::server {
namespace {

using model::Layout;
using model::testing::Parse;
using model::testing::Show;

// Compared as a whole string by the cases of both modes, so a change of wording in sortLoose must
// be made here too.
constexpr const char* kTooFew = "There are not enough apps here to sort.";
// Four cells a page, at most three pages.
constexpr Capacity kSmall{4, 4, 4, 9, 3};

// Entries name apps by their bundle and web clips ("@name") by the name
// after the "@"; tones come from `tones` when given.
EntryFn Entries(std::map<std::string, Tone> tones = {}) {
  // The map is captured by copy, because the returned function runs after this call's parameter is
  // gone.
  return [tones](const model::Value& item) {
    const bool clip = model::IsWebClip(item);
    std::string bundle = clip ? model::str(item, "displayIdentifier") : model::BundleOf(item);
    // A clip "@mid" gets the name "mid", while its tone is still looked up under "@mid". Nothing
    // is lower-cased here, so test layouts must use lower-case names, as SortEntry expects.
    SortEntry entry{item, Tone{}, false, clip ? bundle.substr(1) : bundle, clip};
    if (auto it = tones.find(bundle); it != tones.end()) {
      entry.tone = it->second;
      entry.known = true;
    }
    return entry;
  };
}

// An empty `error` means the sort must succeed. `want` is not looked at when an error is expected,
// and a `sorted` of 0 leaves the count unchecked.
struct Case {
  const char* label;
  const char* start;
  SortOptions options;
  const char* want;
  const char* error = "";
  int sorted = 0;
};

void RunCases(const std::vector<Case>& cases, const Capacity& capacity = kSmall, const EntryFn& entries = Entries()) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Layout layout = Parse(c.start);
    Result<int> result = sortLoose(layout, c.options, capacity, entries);
    if (std::string(c.error).empty()) {
      // A failed ASSERT returns from RunCases, so the later cases of the same table do not run; a
      // failed EXPECT lets them go on.
      ASSERT_TRUE(result) << result.error().text();
      EXPECT_EQ(Show(layout), c.want);
      if (c.sorted > 0) {
        EXPECT_EQ(*result, c.sorted);
      }
    } else {
      ASSERT_FALSE(result);
      EXPECT_EQ(result.error().text(), c.error);
    }
  }
}

// The mode is just some word other than "colour", which is what selects sorting by name.
SortOptions InPlace(std::vector<int> lists, std::vector<std::string> apps = {}) {
  return SortOptions{"alphabetical", std::move(lists), std::move(apps), false, {}};
}
SortOptions Unfold(std::vector<int> lists) { return SortOptions{"alphabetical", std::move(lists), {}, true, {}}; }

// In the case with lists 2, 1, 2 the chosen pages hold three slots, two on page 1 and one on page
// 2. The sorted a, b, c fill them in page order, and the count of 3 shows that page 2 was taken
// once.
TEST(SortTest, InPlacePermutesOnlyTheSlotsAppsHold) {
  RunCases({
      {"folders and widgets keep their slots", "d | zed F{b,a} W1 apple", InPlace({1}),
       "d | apple F{b,a} W1 zed", "", 2},
      {"apps outside the filter keep their slots", "d | zed mid apple", InPlace({1}, {"zed", "apple"}),
       "d | apple mid zed", "", 2},
      {"apps trade places across pages, listed in any order, once each", "d | c a | b", InPlace({2, 1, 2}),
       "d | a b | c", "", 3},
      {"the dock and pages not chosen stay", "z y | c a | b", InPlace({1}), "z y | a c | b"},
      {"a single app", "d | a F{b,c}", InPlace({1}), "", kTooFew},
      {"only the dock and pages past the end", "b a | c", InPlace({0, 7}), "", kTooFew},
      {"the filter leaves one app", "d | b a", InPlace({1}, {"a"}), "", kTooFew},
      {"a web clip sorts by its name, and is not counted as an app", "d | zed @mid apple W1", InPlace({1}),
       "d | apple @mid zed W1", "", 2},
      {"a filter of apps leaves web clips where they are", "d | @a zed apple", InPlace({1}, {"zed", "apple"}),
       "d | @a apple zed", "", 2},
  });
}

TEST(SortTest, UnfoldedEmptiesFoldersAndPoursAppsIntoPages) {
  RunCases({
      {"a page emptied by the sort disappears", "d | F{c,a} | b | x", Unfold({1, 2}), "d | a b c | x", "", 3},
      {"members that are not apps stay as kept items", "d | F{b,W1,a}", Unfold({1}), "d | W1 | a b"},
      {"new pages follow the last chosen page", "d | e F{d,c} b a | z", Unfold({1}), "d | a b c d | e | z", "", 5},
      {"an app met twice is kept once", "d | a F{a,b}", Unfold({1}), "d | a b", "", 2},
      {"a small widget takes four cells", "d | W1 b a | c", Unfold({1, 2}), "d | W1 | a b c"},
      {"more pages than the phone allows", "d | e d c b a | y | z", Unfold({1}), "",
       "Taking all 5 apps out of their folders would need 4 Home Screen pages, but iOS allows at most 3. Try "
       "sorting fewer pages at a time, or leave the folders as they are."},
      {"too few apps", "d | F{a} W1", Unfold({1}), "", kTooFew},
      {"web clips in folders and on the page are sorted with the apps", "d | F{c,@b} @d a", Unfold({1}),
       "d | a @b c @d", "", 2},
  });

  // A medium widget on a phone of 4 x 6 takes eight cells: sixteen apps
  // follow it and the rest start a new page.
  std::string page, first, rest;
  // Starting at 10 keeps every number at two digits, so byte order equals number order. The widget
  // leaves 24 - 8 = 16 cells, which a10 to a25 fill; a26 to a29 go to the new page.
  for (int i = 10; i < 30; ++i) {
    std::string app = "a" + std::to_string(i);
    page += " " + app;
    (i < 26 ? first : rest) += " " + app;
  }
  // Both strings must outlive the RunCases call below, as the case holds only their character
  // pointers.
  std::string start = "d | WM1" + page;
  std::string want = "d | WM1" + first + " |" + rest;
  RunCases({{"medium widget", start.c_str(), Unfold({1}), want.c_str(), "", 20}}, Capacity{4, 24, 4, 9, 15});
}

TEST(SortTest, ColourOrderRunsThroughBandsThenTonesThenNames) {
  // Hues 355 and 3 are both expected in the red band, before orange at 30. The two greens share
  // one tone and stand in reverse order in the layout, so only the name can put green_a first.
  std::map<std::string, Tone> tones = {
      {"blue", {false, 220, 0.5}},     {"orange", {false, 30, 0.5}},  {"red_dark", {false, 355, 0.3}},
      {"red_light", {false, 3, 0.7}},  {"white", {true, 0, 1}},       {"black", {true, 0, 0}},
      {"green_a", {false, 120, 0.5}},  {"green_b", {false, 120, 0.5}}, {"@blue_clip", {false, 220, 0.5}},
  };
  SortOptions colour{"colour", {1}, {}, false, {}};
  SortOptions blue_red{"colour", {1}, {}, false, {"blue", "red", "nonsense"}};
  SortOptions color{"color", {1}, {}, false, {}};
  RunCases(
      {
          {"default bands; a tie of tones goes by name; no icon last", "d | white noicon black green_b blue orange "
                                                                       "red_dark green_a red_light",
           colour, "d | red_light red_dark orange green_a green_b blue white black noicon"},
          {"bands left out of the order follow the named ones, grey among them",
           "d | white noicon orange red_dark blue", blue_red, "d | blue red_dark orange white noicon"},
          {"\"color\" sorts by name", "d | white blue orange", color, "d | blue orange white"},
          {"a web clip with a known icon sorts by it; without one, after the apps, by name",
           "d | @zz noicon @blue_clip @aa orange", colour, "d | orange @blue_clip noicon @aa @zz"},
      },
      kSmall, Entries(tones));
}

}  // namespace
}  // namespace corvane::server
