/*
 * Checks the rules around a write on small hand-built layouts, with no phone or session involved.
 * Layouts are written as lists of items, the first list standing for the dock, and the installed
 * listing comes from Installed. Sentences meant for the user are compared word for word, so a
 * change of wording in apply_rules.cpp has to be made here as well.
 */
#include "server/apply_rules.h"

#include <gtest/gtest.h>

#include "model/test_items.h"

namespace corvane::server {
namespace {

using model::Layout;
using model::testing::App;
using model::testing::Folder;
using model::testing::List;

// Only the bundle and the type are filled in, the two fields the rules read; one type applies to
// the whole batch.
std::vector<device::App> Installed(std::initializer_list<const char*> bundles, const char* type = "User") {
  std::vector<device::App> out;
  for (const char* b : bundles) out.push_back({b, "", type, "", ""});
  return out;
}

TEST(ApplyRulesTest, NamesAreSortedAndCutAtTheLimit) {
  // A plain byte sort would put the lower-case beta last, after Zoom Meetings; comparing
  // lower-case forms puts it second. The third bundle has no table entry, so its name is derived
  // from the identifier.
  NameTable names = {{"com.b", "beta"}, {"com.a", "Alpha"}};
  EXPECT_EQ(namesOf({"com.b", "com.a", "com.example.zoom-meetings"}, 12, names), "Alpha, beta, Zoom Meetings");

  std::vector<std::string> many;
  // Fourteen bundles, a to n: the limit of 12 shows A to L and counts M and N as 2 more.
  for (char c = 'a'; c < 'a' + 14; ++c) many.push_back(std::string("com.example.") + c);
  EXPECT_EQ(namesOf(many, 12, {}), "A, B, C, D, E, F, G, H, I, J, K, L, and 2 more");
  EXPECT_EQ(namesOf({}, 12, {}), "");
}

TEST(ApplyRulesTest, ValidatedRefusesInventedAndDroppedApps) {
  // b starts inside a folder, so the cases that list it directly on the page also show that
  // leaving a folder does not make an app unplaced.
  const Layout baseline = {List({App("dock")}), List({App("a"), Folder("F", {List({App("b")})})})};
  const NameTable names = {{"a", "Alpha"}, {"b", "Bravo"}, {"tray", "Tray App"}};
  const auto installed = Installed({"dock", "a", "b", "tray"});

  // An installed app placed from the tray is fine.
  Layout placed = baseline;
  // tray is on no page of the baseline and passes because the installed listing has it.
  placed[1].array()->push_back(App("tray"));
  ASSERT_TRUE(validated(placed, baseline, false, installed, names));
  EXPECT_EQ(*validated(placed, baseline, false, installed, names), placed);

  // The second case allows unplaced apps and is still refused, since the allowance covers dropped
  // apps, not unknown ones.
  struct Case {
    const char* label;
    Layout working;
    bool allow_unplaced;
    const char* error;  // null: accepted
  } cases[] = {
      {"one unknown", {List({App("dock"), App("ghost")}), List({App("a"), App("b")})}, false,
       "This layout includes an app that is not installed on your iPhone: Ghost."},
      {"two unknown", {List({App("dock"), App("x.zulu"), App("x.echo")}), List({App("a"), App("b")})}, true,
       "This layout includes apps that are not installed on your iPhone: Echo, Zulu."},
      {"one left out", {List({App("dock")}), List({App("a")})}, false,
       "This layout would leave 1 app unplaced, which means it would not be on any page: Bravo."},
      {"two left out", {List({App("dock")}), List({})}, false,
       "This layout would leave 2 apps unplaced, which means they would not be on any page: Alpha, Bravo."},
      {"left out, allowed", {List({App("dock")}), List({})}, true, nullptr},
  };
  for (const Case& c : cases) {
    Result<Layout> result = validated(c.working, baseline, c.allow_unplaced, installed, names);
    if (c.error == nullptr) {
      EXPECT_TRUE(result) << c.label;
    } else {
      ASSERT_FALSE(result) << c.label;
      EXPECT_EQ(result.error().text(), c.error) << c.label;
    }
  }
}

// A widget names an app (its extension's bundle id, its container's) but
// does not put one on the Home Screen: taking a widget away leaves no app
// unplaced, and an app shown only by a widget is not on any page.
TEST(ApplyRulesTest, WidgetsAreNotAppsToTheChecks) {
  const model::Value reminders_widget = model::testing::Dict({{"bundleIdentifier", "com.r.widget"},
                                                               {"containerBundleIdentifier", "com.r"},
                                                               {"gridSize", "small"},
                                                               {"elementType", "widget"}});
  const Layout baseline = {List({App("dock")}), List({App("com.r"), reminders_widget})};
  const auto installed = Installed({"dock", "com.r"});
  // Had the widget counted as an app, com.r.widget would be missing here and the layout refused.
  const Layout widget_removed = {List({App("dock")}), List({App("com.r")})};
  EXPECT_TRUE(validated(widget_removed, baseline, false, installed, {}));

  // The widget left behind names com.r as its container; if that counted as placing the app, this
  // layout would pass.
  const Layout app_removed = {List({App("dock")}), List({reminders_widget})};
  Result<Layout> refused = validated(app_removed, baseline, false, installed, {{"com.r", "Reminders"}});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text(),
            "This layout would leave 1 app unplaced, which means it would not be on any page: Reminders.");
}

TEST(ApplyRulesTest, UnplacedCountsOnlyTheUsersApps) {
  std::vector<device::App> apps = Installed({"z.user", "a.user", "placed"});
  // sys is on no page either, yet the expected list lacks it because its type is not User.
  apps.push_back({"sys", "", "System", "", ""});
  const Layout layout = {List({App("placed")})};
  EXPECT_EQ(UnplacedUserApps(layout, apps), (std::vector<std::string>{"a.user", "z.user"}));
  EXPECT_EQ(UnplacedWarning(0), "");
  EXPECT_EQ(UnplacedWarning(1), "1 installed app is not in this layout. iOS will choose where to put it.");
  EXPECT_EQ(UnplacedWarning(3), "3 installed apps are not in this layout. iOS will choose where to put them.");
}

TEST(ApplyRulesTest, APageCountPastThePhonesLimitIsWarnedOf) {
  // The dock and three pages: a limit of 3 is met exactly and gives no warning, a limit of 2 is
  // passed by one.
  const Layout three_pages = {List({}), List({}), List({}), List({})};
  EXPECT_EQ(PageLimitWarning(three_pages, 3), "");
  EXPECT_EQ(PageLimitWarning(three_pages, 2),
            "This layout has 3 Home Screen pages, but your iPhone keeps at most 2. iOS may move the apps on the "
            "pages after page 2.");
  EXPECT_EQ(PageLimitWarning({}, 0), "");
}

TEST(ApplyRulesTest, VerifyJudgesTheReadBack) {
  const Layout before = {List({App("d")}), List({App("a"), App("b")})};
  const Layout sent = {List({App("d")}), List({App("b"), App("a")})};
  // Matches neither the old layout nor the sent one, since a and b are now on separate pages, so
  // verify falls through to partial.
  const Layout other = {List({App("d")}), List({App("b")}), List({App("a")})};
  EXPECT_EQ(verify(before, sent, sent)["confidence"], "visible");
  EXPECT_EQ(verify(before, sent, before)["confidence"], "no-op");
  EXPECT_EQ(verify(before, sent, other)["confidence"], "partial");
  // Named after the control the editor really has.
  EXPECT_EQ(verify(before, sent, other)["message"],
            "Your iPhone changed its layout, but the result is not exactly what you asked for. iOS moved some "
            "icons around on its own. Press Refresh from iPhone to see the layout as it is now.");
  // All three layouts are equal, so both comparisons would hold; the match with the sent layout is
  // tested first and wins over no-op.
  EXPECT_EQ(verify(before, before, before)["confidence"], "visible");
}

}  // namespace
}  // namespace corvane::server
