// The `remove` edit over real HTTP on loopback: what it takes off, what it
// refuses, and how the apps it took off are remembered through undo and
// redo and spoken of by the review's dry run.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model/ops.h"
#include "model/test_items.h"
#include "server/test_session.h"

namespace corvane::server {
namespace {

using json = nlohmann::json;
using model::Layout;
using model::testing::App;
using model::testing::Dict;
using model::testing::Folder;
using model::testing::List;
using plist::Value;

constexpr const char* kOnlyApps = "Only apps can be removed from the Home Screen.";

Value Clip() {
  return Dict({{"webClipURL", Value("https://example.org")}, {"iconType", Value("webclip")},
               {"displayIdentifier", Value("clip-1")}, {"displayName", Value("Docs")}});
}
Value Widget() { return Dict({{"gridSize", Value("small")}, {"widgetIdentifier", Value("w")}}); }

// Dock d0 d1; page 1: a0, folder Two{f0,f1}, a1, widget, web clip, folder
// One{solo}; page 2: a0 again (a phone may list an app twice), b0.
Layout Standard() {
  return {List({App("d0"), App("d1")}),
          List({App("a0"), Folder("Two", {List({App("f0"), App("f1")})}), App("a1"), Widget(), Clip(),
                Folder("One", {List({App("solo")})})}),
          List({App("a0"), App("b0")})};
}

// Each list as short names: a bundle, "F:name=members" or "-" for anything else.
std::vector<std::string> Names(const Layout& layout) {
  std::vector<std::string> out;
  for (const Value& list : layout) {
    std::string line;
    for (const Value& item : *list.array()) {
      if (!line.empty()) line += ' ';
      if (model::IsFolder(item)) {
        line += "F:" + model::str(item, "displayName") + "=";
        for (const Value& m : model::FolderMembers(item)) line += model::BundleOf(m) + ",";
      } else if (model::IsApp(item)) {
        line += model::BundleOf(item);
      } else {
        line += "-";
      }
    }
    out.push_back(line);
  }
  return out;
}
using Strings = std::vector<std::string>;

class RemoveTest : public testing::SessionHttpTest {
 protected:
  json Edit(json body) const {
    body["op"] = "remove";
    if (!body.contains("rev")) body["rev"] = Rev();
    return PostRaw("/api/edit", body.dump());
  }
  json DryRun(bool allow = false) const {
    return Post("/api/apply", {{"dry_run", true}, {"allow_unplaced", allow}, {"rev", Rev()}});
  }
  static std::vector<std::string> Bundles(const json& named) {
    std::vector<std::string> out;
    for (const json& a : named) out.push_back(a.value("bundle", ""));
    return out;
  }
};

TEST_F(RemoveTest, TakesAppsOffEveryPageAndOutOfFolders) {
  struct Case {
    const char* label;
    json body;
    Strings removed;
    Strings lists;
  } cases[] = {
      {"an app listed twice goes from both pages", {{"from", "t1.0"}},
       {"a0"}, {"d0 d1", "F:Two=f0,f1, a1 - - F:One=solo,", "b0"}},
      {"a folder member leaves the folder", {{"from", "t1.1.0.1"}},
       {"f1"}, {"d0 d1", "a0 F:Two=f0, a1 - - F:One=solo,", "a0 b0"}},
      {"the last member takes its folder along", {{"from", "t1.5.0.0"}},
       {"solo"}, {"d0 d1", "a0 F:Two=f0,f1, a1 - -", "a0 b0"}},
      {"a selection, each app once, from the dock too", {{"many", {"t0.1", "t1.2", "t2.1", "t1.2"}}},
       {"d1", "a1", "b0"}, {"d0", "a0 F:Two=f0,f1, - - F:One=solo,", "a0"}},
      {"by bundle, in a folder", {{"app", "f0"}},
       {"f0"}, {"d0 d1", "a0 F:Two=f1, a1 - - F:One=solo,", "a0 b0"}},
  };
  for (const Case& c : cases) {
    Load(Standard());
    const int64_t rev = Rev();
    json answer = Edit(c.body);
    EXPECT_EQ(answer.value("ok", false), true) << c.label << " " << answer.value("error", "");
    EXPECT_EQ(answer["rev"], rev + 1) << c.label;
    EXPECT_EQ(answer["removed"], json(c.removed)) << c.label;
    EXPECT_EQ(Names(Working()), c.lists) << c.label;
  }
}

TEST_F(RemoveTest, RefusesAnythingButAnAppAndChangesNothing) {
  struct Case {
    const char* label;
    json body;
    std::string error;
  } cases[] = {
      {"a folder", {{"from", "t1.1"}}, kOnlyApps},
      {"a widget", {{"from", "w1.3"}}, kOnlyApps},
      {"a web clip", {{"from", "x1.4"}}, kOnlyApps},
      {"a web clip among apps", {{"many", {"t1.0", "x1.4"}}}, kOnlyApps},
      {"an app on no page", {{"app", "nowhere"}}, "That app is not on any page. Please try again."},
      {"nothing named", json::object(), "No app was chosen. Please try again."},
      {"past the end of a page", {{"from", "t1.9"}}, "That icon could not be found on the page. Please try again."},
  };
  for (const Case& c : cases) {
    Load(Standard());
    const testing::History before = Snapshot();
    json answer = Edit(c.body);
    EXPECT_EQ(answer["ok"], false) << c.label;
    EXPECT_EQ(answer.value("error", ""), c.error) << c.label;
    EXPECT_EQ(Snapshot(), before) << c.label;
  }
  // Ids read at another revision are stale, not acted on.
  Load(Standard());
  json stale = Edit({{"from", "t1.0"}, {"rev", Rev() + 5}});
  EXPECT_EQ(stale["stale"], true);
  EXPECT_EQ(Working(), Standard());
}

// The review asks to let iOS place only the apps not removed on purpose,
// and names the removed ones apart; undo and redo carry the record.
TEST_F(RemoveTest, TheReviewNamesRemovedAppsApartThroughUndoAndRedo) {
  Load(Standard());
  ASSERT_EQ(Edit({{"from", "t2.1"}})["ok"], true);  // b0
  json preview = DryRun();
  EXPECT_EQ(preview["ok"], true) << preview.dump();
  EXPECT_EQ(Bundles(preview["removed"]), Strings{"b0"});
  EXPECT_EQ(preview["unplaced"], json::array());

  ASSERT_EQ(Post("/api/undo", json::object())["ok"], true);
  EXPECT_EQ(DryRun()["removed"], json::array());
  ASSERT_EQ(Post("/api/redo", json::object())["ok"], true);
  EXPECT_EQ(Bundles(DryRun()["removed"]), Strings{"b0"});

  // An app left off every page by anything but `remove` is still asked
  // about, and the sentence names it alone.
  studio_->WithState([](SessionState& s) { s.working[1].array()->erase(s.working[1].array()->begin() + 2); });
  json refused = DryRun();
  EXPECT_EQ(refused["ok"], false);
  EXPECT_EQ(refused["leaves_unplaced"], true);
  EXPECT_EQ(refused.value("error", ""),
            "This layout would leave 1 app unplaced, which means it would not be on any page: A1.");
  json allowed = DryRun(true);
  EXPECT_EQ(allowed["ok"], true);
  EXPECT_EQ(Bundles(allowed["removed"]), Strings{"b0"});

  // Placing the app again by a later edit forgets it, so a later loss of
  // it is asked about like any other.
  Load(Standard());
  ASSERT_EQ(Edit({{"from", "t1.2"}})["ok"], true);  // a1
  ASSERT_EQ(Post("/api/edit", {{"op", "place"}, {"app", "a1"}, {"list", 2}, {"at", -1}, {"rev", Rev()}})["ok"], true);
  EXPECT_TRUE(studio_->WithState([](SessionState& s) { return s.removed.empty(); }));
}

}  // namespace
}  // namespace corvane::server
