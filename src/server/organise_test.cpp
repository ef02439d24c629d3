/*
 * Checks the organising functions directly on small layouts written as text, with no session or
 * HTTP around them. Most tests parse a start layout, run one operation and compare either the
 * layout shown as text or the exact error message. In that text, bars part the lists with the dock
 * first, braces hold a folder's members and a semicolon starts a new folder page. Operations with
 * many cases are wrapped in small closures so that a table can run them, while the planning,
 * archiving and naming tests look at returned values as well.
 */
#include "server/organise.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "model/test_layout_text.h"

namespace corvane::server {
namespace {

using model::Layout;
using model::testing::Parse;
using model::testing::Show;
using model::testing::Case;
using model::testing::RunCases;

constexpr const char* kTooFew =
    "A folder needs at least two apps that are on a page and not already in another folder.";
constexpr const char* kNoAnchor = "That folder could not be found. It may have been changed or removed.";
constexpr const char* kNoneLoose = "None of those apps are loose on a page any more.";
constexpr const char* kNotAFolder = "That icon is not a folder.";
constexpr const char* kEmpty = "That folder is empty.";
constexpr const char* kPageNotFound = "That page could not be found. Please try again.";
constexpr const char* kPage4Full = "Page 4 is full. Make room on that page first, or choose a different page.";
constexpr const char* kNothingUnplaced =
    "Every app is already on a page, so there is nothing to put in a folder.";

// Four cells a page and folder pages of three keep the fixtures small.
constexpr Capacity kSmall{4, 4, 4, 3};
// The phone's own figures: 24 cells, folder pages of nine.
constexpr Capacity kPhone{4, 24, 4, 9};


// The closure captures by value because the table runs it after this call has returned and its
// parameters are gone. The folder is named F throughout.
auto GatherOp(std::vector<std::string> apps, int page, const Capacity& capacity = kSmall) {
  return [=](Layout& l) { return Gather(l, apps, page, "F", capacity); };
}

TEST(OrganiseTest, GatherTakesLooseAppsFromEveryPage) {
  // A row holds a label, the start, the operation and the expected layout, or an empty layout and
  // the expected error. The two rows with a full page 4 belong together: taking a and b from page
  // 1 frees nothing there and is refused, while taking z from page 4 itself frees the cell the
  // folder needs.
  RunCases({
      {"folder takes the place of the first app taken from its page", "d | p | x b y c | e f",
       GatherOp({"b", "c", "e"}, 2), "d | p | x F{b,c,e} y | f"},
      {"apps of another page go to the end of a page with room", "d | a b c | - | - | x",
       GatherOp({"a", "b"}, 4), "d | c | - | - | x F{a,b}"},
      {"a target page without room", "d | a b c | - | - | w x y z", GatherOp({"a", "b"}, 4), "", kPage4Full},
      {"an app taken from a full target page makes the room", "d | a b | - | - | w x y z",
       GatherOp({"a", "z"}, 4), "d | b | - | - | w x y F{a,z}"},
      {"an id on two pages is taken once, from its first place", "d | a b | a c", GatherOp({"a", "c"}, 1),
       "d | F{a,c} b | a"},
      {"members beyond a folder page start a new one", "d | a b c d2", GatherOp({"d2", "c", "b", "a"}, 1),
       "d | F{a,b,c;d2}"},
      {"apps in the dock and in folders are left alone", "a | G{b,c} d | -", GatherOp({"a", "b", "d"}, 1), "",
       kTooFew},
      {"widgets are never taken", "d | W1 a", GatherOp({"W1", "a"}, 1), "", kTooFew},
      {"the dock is no page", "a b | c", GatherOp({"a", "b"}, 0), "", kPageNotFound},
      {"a page past the end", "d | a b", GatherOp({"a", "b"}, 2), "", kPageNotFound},
  });
}

TEST(OrganiseTest, GatherIntoAppendsToTheFolderOfTheAnchor) {
  auto into = [](std::vector<std::string> apps, std::string anchor, const Capacity& capacity = kSmall) {
    return [=](Layout& l) { return GatherInto(l, apps, anchor, capacity); };
  };
  // In the first row eight members and three apps make eleven, so x fills the first folder page to
  // nine and y and z start the second. The third row finds the anchor in F yet leaves s in the
  // dock. An anchor that is loose, or in a folder in the dock, does not name a folder to fill.
  RunCases({
      {"eight members and three apps make pages of nine and two",
       "d | x | y F{m1,m2,m3,m4,m5,m6,m7,m8} z", into({"x", "y", "z"}, "m3", kPhone),
       "d | - | F{m1,m2,m3,m4,m5,m6,m7,m8,x;y,z}"},
      {"the first folder holding the anchor on a later member page", "d | G{g} | F{a,b,c;k} s",
       into({"s"}, "k"), "d | G{g} | F{a,b,c;k,s}"},
      {"dock apps are not taken", "s | F{k} t", into({"s", "t"}, "k"), "s | F{k,t}"},
      {"an anchor that is in no folder", "d | a F{k}", into({"a"}, "a"), "", kNoAnchor},
      {"an anchor inside a folder in the dock", "F{k} | a", into({"a"}, "k"), "", kNoAnchor},
      {"apps that are all in folders already", "d | F{k} G{c}", into({"c"}, "k"), "", kNoneLoose},
  });
}

TEST(OrganiseTest, UngroupPlanFillsTheFolderPageThenTheNearestPages) {
  // Pages of six cells: page 1 has one free, page 2 two besides the
  // folder's own, page 3 five.
  const Capacity six{4, 6, 4, 9};
  Layout layout = Parse("d | a b c e f | g h i F{m1,m2,m3,m4,m5} | j");
  // The folder's own cell and the two free ones on page 2 take m1 to m3. Pages 1 and 3 are both
  // one away, so the lower one gets m4 in its single free cell, and m5 goes on to page 3.
  auto plan = UngroupPlan(layout, 2, 3, six);
  ASSERT_TRUE(plan) << plan.error().text();
  EXPECT_EQ(*plan, (std::vector<int>{2, 2, 2, 1, 3}));

  // Two of the four cells are in use and the folder gives up its own, so both members stay on page
  // 1.
  auto fits = UngroupPlan(Parse("d | F{a,b} c"), 1, 0, kSmall);
  ASSERT_TRUE(fits);
  EXPECT_EQ(*fits, (std::vector<int>{1, 1}));

  // In the dock the folder's place is the dock's one free place.
  auto docked = UngroupPlan(Parse("x y z F{a,b} | c | -"), 0, 3, kSmall);
  ASSERT_TRUE(docked);
  EXPECT_EQ(*docked, (std::vector<int>{0, 1}));

  struct Refusal {
    const char* label;
    const char* start;
    int list, slot;
    const char* error;
  };
  // The slot and list past the end and the list that is no array get the same answer as a plain
  // app, so callers need no bounds check of their own. In the last row one member would fit in the
  // folder's cell, but the message gives the folder's full count of three.
  for (const Refusal& r : std::vector<Refusal>{
           {"an app", "d | a", 1, 0, kNotAFolder},
           {"a widget", "d | W1", 1, 0, kNotAFolder},
           {"a slot past the end", "d | F{a}", 1, 1, kNotAFolder},
           {"a list past the end", "d | F{a}", 2, 0, kNotAFolder},
           {"a list that is not an array", "d | #", 1, 0, kNotAFolder},
           {"an empty folder", "d | F{}", 1, 0, kEmpty},
           {"full pages", "d | F{a,b,c} x y z | p q r s", 1, 0,
            "There is not enough room on your pages for all 3 apps in this folder. Add a new page, and then try "
            "again."},
       }) {
    SCOPED_TRACE(r.label);
    auto refused = UngroupPlan(Parse(r.start), r.list, r.slot, kSmall);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().text(), r.error);
  }
}

std::vector<device::App> Installed(const std::vector<std::pair<std::string, std::string>>& user_apps) {
  std::vector<device::App> apps;
  // The type "User" is what makes an app eligible for the archive; a test that needs another type
  // adds the entry by hand.
  for (const auto& [bundle, name] : user_apps) apps.push_back({bundle, name, "User", "", ""});
  return apps;
}

TEST(OrganiseTest, ArchiveFoldsUnplacedUserAppsOntoTheLastPageWithRoom) {
  // Given out of order and in mixed case: sorting by lower-cased name gives apple, Banana, cherry,
  // so u2, u1, u3. Plain byte order would have put Banana first.
  std::vector<device::App> apps = Installed({{"u3", "cherry"}, {"u1", "Banana"}, {"u2", "apple"}, {"a", "On Page"}});
  // This app is nowhere in the layout either, but it is not a user app, so the expected count
  // stays at three.
  apps.push_back({"sys", "Settings", "System", "", ""});

  // Pages 1 and 3 both have room. The folder must go to 3, the last such page, and not to the
  // first.
  Layout layout = Parse("d | a | x y z w | q");
  auto made = ArchiveUnplaced(layout, apps, "", kSmall);
  ASSERT_TRUE(made) << made.error().text();
  EXPECT_EQ(made->page, 3);
  EXPECT_EQ(made->apps, 3);
  EXPECT_EQ(made->name, "Archive");
  EXPECT_EQ(Show(layout), "d | a | x y z w | q Archive{u2,u1,u3}");
  // Looks at the member itself, since the archive builds these items from the installed list
  // instead of moving existing ones. Both keys have to be filled in.
  const model::Value& member = *model::FolderMemberRefs((*layout[3].array())[1])[0];
  EXPECT_EQ(model::str(member, "iconType"), "app");
  EXPECT_EQ(model::str(member, "displayIdentifier"), "u2");

  // Twelve apps with every page full: a new last page, folder pages of 9.
  std::vector<std::pair<std::string, std::string>> twelve;
  // Numbers from 10 to 21 all have two digits, so sorting the names as text keeps them in counting
  // order, and the twelve split into nine and three.
  for (int i = 10; i < 22; ++i) twelve.emplace_back("b" + std::to_string(i), "app " + std::to_string(i));
  Layout full = Parse("d | a b c e | f g h i");
  auto appended = ArchiveUnplaced(full, Installed(twelve), "Old", Capacity{4, 4, 4, 9});
  ASSERT_TRUE(appended);
  EXPECT_EQ(appended->page, 3);
  EXPECT_EQ(appended->name, "Old");
  EXPECT_EQ(Show(full), "d | a b c e | f g h i | Old{b10,b11,b12,b13,b14,b15,b16,b17,b18;b19,b20,b21}");

  // u1 and u2 sit inside a folder and u3 on a page; both count as placed, which leaves the archive
  // nothing to take.
  Layout placed = Parse("d | a F{u1,u2} | u3");
  auto none = ArchiveUnplaced(placed, apps, "", kSmall);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().text(), kNothingUnplaced);
}

auto ArrangeOp(int page, int per_page = 3) {
  // Games has three installed apps; Finance three; Music only two, so it
  // makes no group at all.
  CategoryGroups groups = {{"Games", {"g1", "g2", "g3"}}, {"Finance", {"f1", "f2", "f3"}}};
  return [=](Layout& l) -> Result<void> {
    // The table expects an operation without a value, so the list of folder names is dropped here
    // and only an error is passed on.
    TRY(ArrangeByCategory(l, page, groups, per_page));
    return {};
  };
}

TEST(OrganiseTest, ArrangeByCategoryMakesAFolderPerGenreWithTwoAppsOnThePage) {
  constexpr const char* kNoCategory = "No App Store category on this page has enough apps to make a folder.";
  // In the first row f1 is the single finance app on the page and moves behind x, with the Games
  // folder after both. In the second, g3 stays in its folder and is not gathered, Finance comes
  // before Games by name, and f2 comes before f1 because that is their order on the page.
  RunCases({
      {"two games become a folder after the other items; a lone finance app moves to the end",
       "d | g1 x f1 g2 | g3", ArrangeOp(1), "d | x f1 Games{g1,g2} | g3"},
      {"folders, widgets and apps in folders stay ahead, in order", "d | W1 g2 F{g3} f2 s1 f1 g1",
       ArrangeOp(1), "d | W1 F{g3} s1 Finance{f2,f1} Games{g2,g1}"},
      {"members beyond a folder page start a new one", "d | g1 g2 g3 x", ArrangeOp(1, 2), "d | x Games{g1,g2;g3}"},
      {"one app per genre makes no folder", "d | g1 f1 x", ArrangeOp(1), "", kNoCategory},
      {"the dock is not arranged", "g1 g2 | x", ArrangeOp(0), "", kPageNotFound},
      {"a page past the end", "d | g1 g2", ArrangeOp(2), "", kPageNotFound},
  });
  // The answer names each folder with its count, by name.
  Layout layout = Parse("d | g1 f1 g2 f2 f3");
  Result<std::vector<std::string>> made = ArrangeByCategory(layout, 1, {{"Games", {"g1", "g2"}}, {"Finance", {"f1", "f2", "f3"}}}, 9);
  ASSERT_TRUE(made);
  EXPECT_EQ(*made, (std::vector<std::string>{"Finance (3)", "Games (2)"}));
}

class FakeGenres : public GenreSource {
 public:
  // The transparent comparator std::less<> lets GenreOf look up a string_view without first
  // building a string.
  explicit FakeGenres(std::map<std::string, std::string, std::less<>> genres) : genres_(std::move(genres)) {}
  std::optional<std::string> GenreOf(std::string_view bundle) const override {
    auto it = genres_.find(bundle);
    if (it == genres_.end()) return std::nullopt;
    return it->second;
  }

 private:
  std::map<std::string, std::string, std::less<>> genres_;
};

TEST(OrganiseTest, FolderNamesComeFromTheTargetGenreThenTheDraggedOne) {
  // "blank" has a genre that is an empty string, which must count as no genre, or the folder would
  // end up without a name.
  FakeGenres genres({{"game", "Games"}, {"bank", "Finance"}, {"run", "Health & Fitness"}, {"blank", ""}});
  struct Naming {
    const char* dragged;
    const char* target;
    const char* want;
  };
  // The first two rows swap the same pair to show that the target decides. In the next two one app
  // has no genre, so the other one's is used, shortened from "Health & Fitness" to "Health".
  for (const Naming& n : std::vector<Naming>{
           {"game", "bank", "Finance"},
           {"bank", "game", "Games"},
           {"unknown", "run", "Health"},
           {"run", "unknown", "Health"},
           {"blank", "blank", "New Folder"},
           {"", "", "New Folder"},
       }) {
    EXPECT_EQ(folderNameFor(genres, n.dragged, n.target), n.want) << n.dragged << " onto " << n.target;
  }
  EXPECT_EQ(folderNameFor(NoGenres(), "game", "bank"), "New Folder");
  EXPECT_EQ(GenreAlias("Books"), "Reading");
  // A genre without a short form comes back unchanged.
  EXPECT_EQ(GenreAlias("Finance"), "Finance");
}

}  // namespace
}  // namespace corvane::server
