/*
 * Runs layout edits on small layouts written as text and compares either the printed result or the
 * exact sentence of a refusal. In that text "|" separates lists, the dock comes first, "-" is an
 * empty list, "#" a list that cannot be read, and "F{b,c;d}" a folder F whose pages are split by
 * ";". Most tests hand RunCases a table: a row holds a label, the layout before, the edit, the
 * layout after and, for a refusal, its sentence. A small lambda in the test binds the edit's
 * arguments, so rows differ only in numbers and names. Where text cannot show a property, the test
 * reads the items directly.
 */
#include "model/ops.h"

#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "model/test_items.h"
#include "model/test_layout_text.h"

namespace corvane::model {
namespace {

using namespace testing;

// Spelled out here although the header has a constant of the same name. Inside this unnamed
// namespace the local one hides it, so changing the wording in the header makes these tests fail
// instead of passing along with it.
const char* const kPageNotFound = "That page could not be found. Please try again.";
// For a list that exists but is not an array, "#" in the layout texts. A list number outside the
// layout gets kPageNotFound instead.
const char* const kPageUnreadable =
    "That page could not be read. Please re-read the layout from your iPhone, and then try "
    "again.";
const char* const kIconNotFound = "That icon could not be found on the page. Please try again.";
// Expected when the position holds nothing. RenameFolder also gives it for an app and for a bad
// page, where folderAt has separate sentences.
const char* const kFolderNotFound = "That folder could not be found. Please try again.";
const char* const kNotAFolder = "That icon is not a folder.";
// Covers a position that holds nothing as well as one that holds a folder or widget.
const char* const kOnlyApps =
    "Only apps can be put together in a folder. Folders and widgets cannot.";
// For a member index outside the flattened member list, not for a position on a page.
const char* const kMemberNotFound = "That app could not be found in the folder. Please try again.";
const char* const kNoApp = "No app was chosen. Please try again.";
// Also expected when the app sits in the dock or inside a folder, so "on a page" means anywhere in
// the layout.
const char* const kAlreadyPlaced = "That app is already on a page.";

// The other tests trust both directions of this notation, so the text uses each form once: a dock
// item, a loose app, a two-page folder, a widget, an empty page and an unreadable one.
TEST(OpsTest, ParseAndShowAgree) {
  const char* text = "d | a F{b,c;d} W1 | - | #";
  EXPECT_EQ(Show(Parse(text)), text);
}

TEST(OpsTest, PageStepsFindReadLiftAndDrop) {
  Layout layout = Parse("d | a b | #");
  // The layout has lists 0 to 2, so 3 is the first number past the end.
  for (int bad : {-1, 3, 99}) {
    auto page = pageAt(layout, bad);
    // ASSERT stops the test here, so the error is never read from a result that succeeded.
    ASSERT_FALSE(page) << bad;
    EXPECT_EQ(page.error().text(), kPageNotFound) << bad;
  }
  auto unreadable = pageAt(layout, 2);
  ASSERT_FALSE(unreadable);
  EXPECT_EQ(unreadable.error().text(), kPageUnreadable);

  // This points into the layout rather than at a copy, which is why the lifts and drops below show
  // up in Show(layout).
  plist::Array* page = *pageAt(layout, 1);
  // Two items make positions 0 and 1 valid, so 2 is the first one past the page.
  for (int bad : {-1, 2}) {
    auto lifted = lift(*page, bad);
    ASSERT_FALSE(lifted) << bad;
    EXPECT_EQ(lifted.error().text(), kIconNotFound) << bad;
  }
  auto lifted = lift(*page, 0);
  ASSERT_TRUE(lifted);
  EXPECT_EQ(BundleOf(*lifted), "a");
  EXPECT_EQ(Show(layout), "d | b | #");

  // Starting from "b", the four drops give "x b", "x b y", "x b y z" and "x b y w z". Only 0 and 3
  // are inside the page when used; -1 and 99 both append.
  drop(*page, 0, App("x"));
  drop(*page, -1, App("y"));
  drop(*page, 99, App("z"));
  drop(*page, 3, App("w"));
  EXPECT_EQ(Show(layout), "d | x b y w z | #");
}

TEST(OpsTest, RemoveAndInsertTile) {
  Layout layout = Parse("d | a b c");
  auto removed = RemoveTile(layout, 1, 1);
  ASSERT_TRUE(removed);
  EXPECT_EQ(BundleOf(*removed), "b");
  EXPECT_EQ(Show(layout), "d | a c");

  // The page is down to "a c" by now, so position 2, valid before the removal, is one past the
  // end.
  auto missing = RemoveTile(layout, 1, 2);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().text(), kIconNotFound);
  auto no_page = RemoveTile(layout, 2, 0);
  ASSERT_FALSE(no_page);
  EXPECT_EQ(no_page.error().text(), kPageNotFound);

  RunCases({
      {"insert before", "d | a c", [](Layout& l) { return InsertTile(l, 1, 1, App("b")); },
       "d | a b c"},
      {"-1 appends", "d | a c", [](Layout& l) { return InsertTile(l, 1, -1, App("b")); },
       "d | a c b"},
      {"past the end appends", "d | a c", [](Layout& l) { return InsertTile(l, 1, 7, App("b")); },
       "d | a c b"},
      {"into the dock", "- | a", [](Layout& l) { return InsertTile(l, 0, 0, App("b")); },
       "b | a"},
      {"missing list", "d | a", [](Layout& l) { return InsertTile(l, 2, 0, App("b")); },
       "d | a", kPageNotFound},
      {"unreadable list", "d | #", [](Layout& l) { return InsertTile(l, 1, 0, App("b")); },
       "d | #", kPageUnreadable},
  });
}

// With "a b c", moving position 0 to 1 first leaves "b c" and then inserts before c, giving "b a
// c". Counting before the removal would leave a where it was. For the same reason 2 already means
// the end of a three-item page when the item comes from that page.
TEST(OpsTest, MoveTileCountsTheTargetAfterRemoval) {
  auto move = [](int fl, int fp, int tl, int tp) {
    // Captures by value because the returned lambda runs later, inside RunCases, when the
    // parameters of this helper are gone.
    return [=](Layout& l) { return MoveTile(l, fl, fp, tl, tp); };
  };
  RunCases({
      {"first to 2 is last", "d | a b c | e", move(1, 0, 1, 2), "d | b c a | e"},
      {"first to -1 is last", "d | a b c | e", move(1, 0, 1, -1), "d | b c a | e"},
      {"first to 99 is last", "d | a b c | e", move(1, 0, 1, 99), "d | b c a | e"},
      {"first to 1", "d | a b c | e", move(1, 0, 1, 1), "d | b a c | e"},
      {"last to front", "d | a b c | e", move(1, 2, 1, 0), "d | c a b | e"},
      {"to another page", "d | a b c | e", move(1, 1, 2, 0), "d | a c | b e"},
      {"page to dock", "d | a b c | e", move(1, 0, 0, 1), "d a | b c | e"},
      {"to an empty page", "d | a | -", move(1, 0, 2, 0), "d | - | a"},
      {"to list beyond the layout", "d | a b c | e", move(1, 0, 3, 0), "d | a b c | e",
       kPageNotFound},
      {"to an unreadable list", "d | a b c | #", move(1, 0, 2, 0), "d | a b c | #",
       kPageUnreadable},
      {"from list beyond the layout", "d | a", move(5, 0, 1, 0), "d | a", kPageNotFound},
      {"from position beyond the page", "d | a b c | e", move(1, 3, 2, 0), "d | a b c | e",
       kIconNotFound},
      {"from a negative position", "d | a b c | e", move(1, -1, 2, 0), "d | a b c | e",
       kIconNotFound},
  });
}

// The page number counts after the removal as well: taking p from 1 leaves "d | q | r | s", and
// inserting at 3 puts p between r and s.
TEST(OpsTest, MovePageKeepsTheDockAndLeavesTheInputAlone) {
  const Layout layout = Parse("d | p | q | r | s");
  auto moved = MovePage(layout, 1, 3);
  ASSERT_TRUE(moved);
  EXPECT_EQ(Show(*moved), "d | q | r | p | s");
  // MovePage returns a changed copy, unlike the other edits, so the input must still print as
  // before.
  EXPECT_EQ(Show(layout), "d | p | q | r | s");

  auto back = MovePage(layout, 4, 1);
  ASSERT_TRUE(back);
  EXPECT_EQ(Show(*back), "d | s | p | q | r");
  // Moving a page onto its own number succeeds and changes nothing; the dock is refused even for
  // that, as {0, 0} below shows.
  auto same = MovePage(layout, 2, 2);
  ASSERT_TRUE(same);
  EXPECT_EQ(Show(*same), "d | p | q | r | s");

  // Has 0 on either side for the dock, 5 as the first number past the last page, and negatives on
  // either side. All share one sentence.
  const std::pair<int, int> refused[] = {{0, 1}, {1, 0}, {0, 0}, {1, 5}, {5, 1}, {-1, 2}, {2, -1}};
  for (auto [from, to] : refused) {
    auto r = MovePage(layout, from, to);
    ASSERT_FALSE(r) << from << "->" << to;
    EXPECT_EQ(r.error().text(),
              "That page cannot be moved there. The dock always stays where it is, and a page "
              "can only move among your other pages.")
        << from << "->" << to;
  }
}

// Members follow their order on the page, not the order of the positions: {3, 1} on "a b c e"
// gathers b then e, and the folder lands at 1. The letter d is skipped on the pages because it
// already names the dock's app.
TEST(OpsTest, CreateFolderGathersAppsAtTheSmallestPosition) {
  auto create = [](std::vector<int> positions, const char* name = "F", int per_page = 9) {
    return [=](Layout& l) { return CreateFolder(l, 1, positions, name, per_page); };
  };
  // The count is taken after repeats are dropped, so {1, 1} is one app and is refused.
  const char* kTwoApps = "A folder needs at least two apps.";
  RunCases({
      {"positions 3 and 1", "d | a b c e", create({3, 1}), "d | a F{b,e} c"},
      {"all of the page", "d | a b", create({1, 0}), "d | F{a,b}"},
      {"the last two", "d | a b c e", create({2, 3}), "d | a b F{c,e}"},
      {"name kept as given, even empty", "d | a b", create({0, 1}, ""), "d | {a,b}"},
      {"ten apps on pages of nine", "d | a b c e f g h i j k",
       create({0, 1, 2, 3, 4, 5, 6, 7, 8, 9}), "d | F{a,b,c,e,f,g,h,i,j;k}"},
      {"per page below one means nine", "d | a b", create({0, 1}, "F", 0), "d | F{a,b}"},
      {"per page two", "d | a b c", create({0, 1, 2}, "F", 2), "d | F{a,b;c}"},
      // A repeated position counts once, so its neighbour stays on the page.
      {"repeated position", "d | a b c e", create({3, 1, 3}), "d | a F{b,e} c"},
      {"one app given twice", "d | a b c", create({1, 1}), "d | a b c", kTwoApps},
      {"one app", "d | a b", create({0}), "d | a b", kTwoApps},
      {"no positions", "d | a b", create({}), "d | a b", kTwoApps},
      {"an app and a widget", "d | a W1", create({0, 1}), "d | a W1", kOnlyApps},
      {"an app and a folder", "d | a G{x}", create({0, 1}), "d | a G{x}", kOnlyApps},
      {"position past the page", "d | a b", create({0, 2}), "d | a b", kOnlyApps},
      {"negative position", "d | a b", create({-1, 0, 1}), "d | a b", kOnlyApps},
      {"unreadable page", "d | #", create({0, 1}), "d | #", kPageNotFound},
      {"missing page", "d", create({0, 1}), "d", kPageNotFound},
  });
}

// An unreadable or missing page is reported as a missing folder here, so the caller sees one
// sentence for any bad address.
TEST(OpsTest, RenameFolderChangesOnlyTheName) {
  // The extra key is set by hand because the layout text has no way to write it. It proves that
  // renaming edits the existing item and does not rebuild it, which would lose keys the model does
  // not know.
  Layout layout = Parse("d | a F{b,c}");
  (*layout[1].array())[1].Set("extra", Value(7));
  ASSERT_TRUE(RenameFolder(layout, 1, 1, "Games"));
  EXPECT_EQ(Show(layout), "d | a Games{b,c}");
  EXPECT_EQ(str((*layout[1].array())[1], "extra"), "7");
  EXPECT_EQ(str((*layout[1].array())[1], "listType"), "folder");

  auto rename = [](int list, int position) {
    return [=](Layout& l) { return RenameFolder(l, list, position, "X"); };
  };
  RunCases({
      {"an app", "d | a F{b}", rename(1, 0), "d | a F{b}", kFolderNotFound},
      {"past the page", "d | a F{b}", rename(1, 2), "d | a F{b}", kFolderNotFound},
      {"negative position", "d | a F{b}", rename(1, -1), "d | a F{b}", kFolderNotFound},
      {"unreadable page", "d | #", rename(1, 0), "d | #", kFolderNotFound},
      {"missing page", "d", rename(3, 0), "d", kFolderNotFound},
  });
}

// folderAt tells an empty position from an item of the wrong kind, while appAt answers both with
// kOnlyApps. Both check the list before the position, so a bad list gives the page sentences.
TEST(OpsTest, FolderAtAndAppAtCheckWhatIsThere) {
  Layout layout = Parse("d | a F{b} W1 | #");
  struct Refusal {
    int list, position;
    const char* folder_error;
    const char* app_error;
  };
  const Refusal refusals[] = {
      {5, 0, kPageNotFound, kPageNotFound},       {2, 0, kPageUnreadable, kPageUnreadable},
      {1, 3, kFolderNotFound, kOnlyApps},         {1, -1, kFolderNotFound, kOnlyApps},
      {1, 2, kNotAFolder, kOnlyApps},
  };
  for (const Refusal& r : refusals) {
    SCOPED_TRACE(::testing::Message() << r.list << "/" << r.position);
    auto folder = folderAt(layout, r.list, r.position);
    ASSERT_FALSE(folder);
    EXPECT_EQ(folder.error().text(), r.folder_error);
    auto app = appAt(layout, r.list, r.position);
    ASSERT_FALSE(app);
    EXPECT_EQ(app.error().text(), r.app_error);
  }
  auto app_as_folder = folderAt(layout, 1, 0);
  ASSERT_FALSE(app_as_folder);
  EXPECT_EQ(app_as_folder.error().text(), kNotAFolder);
  auto folder_as_app = appAt(layout, 1, 1);
  ASSERT_FALSE(folder_as_app);
  EXPECT_EQ(folder_as_app.error().text(), kOnlyApps);

  // The folder comes back by reference: changing it changes the layout.
  auto folder = folderAt(layout, 1, 1);
  ASSERT_TRUE(folder);
  (*folder)->Set("displayName", Value("G"));
  EXPECT_EQ(Show(layout), "d | a G{b} W1 | #");
  auto page = appAt(layout, 1, 0);
  ASSERT_TRUE(page);
  // Compares addresses: appAt hands back the page that holds the app, not the app itself, so a
  // caller can go on to change that page.
  EXPECT_EQ(*page, layout[1].array());
}

// Taking the item out can shift the folder. In "a F{x} b", moving item 0 into folder 1 leaves the
// folder at 0, and using the old 1 would hit b. An item behind the folder or on another list
// shifts nothing.
TEST(OpsTest, MoveIntoFolderAppendsAndAdjustsTheFolderAddress) {
  // Here per_page decides the page breaks, not the breaks the folder had: {x,y} plus a by two
  // gives {x,y;a}, and {x;y} plus a by nine gives {x,y,a}.
  auto into = [](int list, int position, int folder_list, int folder_position, int per_page = 9) {
    return [=](Layout& l) {
      return MoveIntoFolder(l, list, position, folder_list, folder_position, per_page);
    };
  };
  RunCases({
      {"item just before the folder", "d | a F{x} b", into(1, 0, 1, 1), "d | F{x,a} b"},
      {"item after the folder", "d | a F{x} b", into(1, 2, 1, 1), "d | a F{x,b}"},
      {"item from the dock", "d | a F{x}", into(0, 0, 1, 1), "- | a F{x,d}"},
      {"a widget is accepted", "d | W1 F{x}", into(1, 0, 1, 1), "d | F{x,W1}"},
      {"repacked by per page", "d | a F{x,y}", into(1, 0, 1, 1, 2), "d | F{x,y;a}"},
      {"fills a folder with pages cut short", "d | a F{x;y}", into(1, 0, 1, 1), "d | F{x,y,a}"},
      {"a folder onto a folder", "d | G{y} F{x}", into(1, 0, 1, 1), "d | G{y} F{x}",
       "A folder cannot go inside another folder."},
      {"a folder onto itself", "d | a F{x}", into(1, 1, 1, 1), "d | a F{x}",
       "A folder cannot be put inside itself."},
      {"onto an app", "d | a b", into(1, 0, 1, 1), "d | a b", kNotAFolder},
      {"onto nothing", "d | a F{x}", into(1, 0, 1, 2), "d | a F{x}", kFolderNotFound},
      {"folder on a missing page", "d | a", into(1, 0, 4, 0), "d | a", kPageNotFound},
      {"item past its page", "d | a F{x}", into(1, 2, 1, 1), "d | a F{x}", kIconNotFound},
      {"item on a missing page", "d | a F{x}", into(3, 0, 1, 1), "d | a F{x}", kPageNotFound},
  });
}

// The bundle must be absent from pages, dock and folders alike; otherwise one app would appear
// twice.
TEST(OpsTest, PlaceAppInFolderAddsAnUnplacedApp) {
  auto place = [](const char* bundle, int position = 1) {
    // Fixed at two apps per folder page, so a third member starts a second page: {x,y} plus n
    // becomes {x,y;n}.
    return [=](Layout& l) { return PlaceAppInFolder(l, bundle, 1, position, 2); };
  };
  RunCases({
      {"appended and repacked", "d | a F{x,y}", place("n"), "d | a F{x,y;n}"},
      {"empty bundle", "d | a F{x}", place(""), "d | a F{x}", kNoApp},
      {"already on a page", "d | a F{x}", place("a"), "d | a F{x}", kAlreadyPlaced},
      {"already in a folder", "d | a F{x}", place("x"), "d | a F{x}", kAlreadyPlaced},
      {"already in the dock", "d | a F{x}", place("d"), "d | a F{x}", kAlreadyPlaced},
      {"not a folder", "d | a F{x}", place("n", 0), "d | a F{x}", kNotAFolder},
  });
  Layout layout = Parse("d | F{x}");
  ASSERT_TRUE(PlaceAppInFolder(layout, "n", 1, 0, 9));
  // Compares the whole stored item with NewIcon, since the layout text shows no more than its
  // bundle.
  EXPECT_EQ(FolderMembers((*layout[1].array())[0]).back(), NewIcon("n"));
}

// The target comes first wherever the dragged app started. Dragging a onto c in "a b c" moves c
// from 2 to 1 once a is out, so the result is "b New Folder{c,a}". Without that shift the target
// position would be past the page.
TEST(OpsTest, CombineAppsPutsTheTargetFirst) {
  auto combine = [](int list, int position, int target_list, int target_position,
                    const char* name = "") {
    return [=](Layout& l) {
      return CombineApps(l, list, position, target_list, target_position, name, 9);
    };
  };
  RunCases({
      {"empty name is New Folder", "d | a b c", combine(1, 2, 1, 0), "d | New Folder{a,c} b"},
      {"named", "d | a b c", combine(1, 2, 1, 0, "Work"), "d | Work{a,c} b"},
      {"dragged before the target", "d | a b c", combine(1, 0, 1, 2), "d | b New Folder{c,a}"},
      {"dragged just before the target", "d | a b", combine(1, 0, 1, 1), "d | New Folder{b,a}"},
      {"across lists", "d | a b", combine(0, 0, 1, 1), "- | a New Folder{b,d}"},
      {"onto itself", "d | a b", combine(1, 0, 1, 0), "d | a b",
       "An app cannot be put in a folder with itself."},
      {"dragged page missing", "d | a b", combine(4, 0, 1, 0), "d | a b", kPageNotFound},
      {"dragged past the page", "d | a b", combine(1, 2, 1, 0), "d | a b", kOnlyApps},
      {"dragged is a widget", "d | W1 b", combine(1, 0, 1, 1), "d | W1 b", kOnlyApps},
      {"dragged is a folder", "d | F{x} b", combine(1, 0, 1, 1), "d | F{x} b", kOnlyApps},
      {"target is a folder", "d | a F{x}", combine(1, 0, 1, 1), "d | a F{x}", kOnlyApps},
      {"target past the page", "d | a b", combine(1, 0, 1, 5), "d | a b", kOnlyApps},
      {"target page unreadable", "d | a | #", combine(1, 0, 2, 0), "d | a | #",
       kPageUnreadable},
  });
}

// The new app has no old place to leave, so the target keeps its position and no address shifts.
// The folder lists the target first and the new app second.
TEST(OpsTest, CombineWithAppFoldsANewIconOntoAnApp) {
  auto combine = [](const char* bundle, int position, const char* name = "", int per_page = 9) {
    return [=](Layout& l) { return CombineWithApp(l, bundle, 1, position, name, per_page); };
  };
  RunCases({
      {"new folder in the target's place", "d | a b", combine("n", 1), "d | a New Folder{b,n}"},
      {"named and paged by one", "d | a", combine("n", 0, "Two", 1), "d | Two{a;n}"},
      {"empty bundle", "d | a", combine("", 0), "d | a", kNoApp},
      {"already in a folder", "d | a F{n}", combine("n", 0), "d | a F{n}", kAlreadyPlaced},
      {"target is a widget", "d | W1", combine("n", 0), "d | W1", kOnlyApps},
      {"target past the page", "d | a", combine("n", 1), "d | a", kOnlyApps},
  });
}

// Indexes run over all folder pages as one list, and the target counts after removal. In
// "F{a,b;c}" c is member 2; moving it to 1 gives a, c, b, which then fit on one page of nine.
TEST(OpsTest, MoveMemberRepacksInTheNewOrder) {
  auto move = [](int from, int to, int position = 0) {
    return [=](Layout& l) { return MoveMember(l, 1, position, from, to, 9); };
  };
  // Ten members are the smallest folder that spills over at nine a page, so moving one across the
  // break must push another over it: k to the front sends j to the second page.
  const char* ten = "d | F{a,b,c,e,f,g,h,i,j;k}";
  RunCases({
      {"last to the front", ten, move(9, 0), "d | F{k,a,b,c,e,f,g,h,i;j}"},
      {"first to 9 is last", ten, move(0, 9), "d | F{b,c,e,f,g,h,i,j,k;a}"},
      {"to -1 is last", ten, move(0, -1), "d | F{b,c,e,f,g,h,i,j,k;a}"},
      {"to 99 is last", ten, move(0, 99), "d | F{b,c,e,f,g,h,i,j,k;a}"},
      {"counted across pages", "d | F{a,b;c}", move(2, 1), "d | F{a,c,b}"},
      {"from past the members", "d | F{a,b}", move(2, 0), "d | F{a,b}", kMemberNotFound},
      {"negative from", "d | F{a,b}", move(-1, 0), "d | F{a,b}", kMemberNotFound},
      {"not a folder", "d | a", move(0, 0), "d | a", kNotAFolder},
      {"no folder there", "d | F{a}", move(0, 0, 1), "d | F{a}", kFolderNotFound},
  });
}

// If the last member stays on the folder's list, to_position is ignored: x asked for 0 but lands
// at 4, where the folder was. On another list the position counts, and the emptied folder just
// disappears.
TEST(OpsTest, EjectMemberOfTheOnlyMemberTakesTheFolderPlace) {
  auto eject = [](int folder_list, int folder_position, int member, int to_list,
                  int to_position) {
    // Packs by two, so "F{x,y;z}" without y closes up to "F{x,z}". Member 1 is y, counted across
    // the folder's pages.
    return [=](Layout& l) {
      return EjectMember(l, folder_list, folder_position, member, to_list, to_position, 2);
    };
  };
  const char* only = "d | p | a b c e F{x} f | q r";
  RunCases({
      {"only member, same list", only, eject(2, 4, 0, 2, 0), "d | p | a b c e x f | q r"},
      {"only member, other list", only, eject(2, 4, 0, 3, 1), "d | p | a b c e f | q x r"},
      {"only member to the end of another list", only, eject(2, 4, 0, 3, -1),
       "d | p | a b c e f | q r x"},
      {"members remain", "d | a F{x,y;z}", eject(1, 1, 1, 1, 0), "d | y a F{x,z}"},
      {"members remain, to the dock", "d | a F{x,y}", eject(1, 1, 0, 0, -1), "d x | a F{y}"},
      {"member past the folder", "d | F{x,y}", eject(1, 0, 2, 1, 0), "d | F{x,y}",
       kMemberNotFound},
      {"not a folder", "d | a", eject(1, 0, 0, 1, 0), "d | a", kNotAFolder},
      {"to a missing list loses nothing", "d | F{x}", eject(1, 0, 0, 5, 0), "d | F{x}",
       kPageNotFound},
      {"to an unreadable list loses nothing", "d | F{x,y} | #", eject(1, 0, 0, 2, 0),
       "d | F{x,y} | #", kPageUnreadable},
  });
}

// Targets 1, 3, 1 for A, B, C in a folder on list 1 put A and C side by side where the folder
// stood, still in member order, and B at the end of list 3.
TEST(OpsTest, UngroupPutsOwnListMembersInTheFolderPlace) {
  // Positions on the target lists are not given; only list numbers are, one per member.
  auto ungroup = [](int position, std::vector<int> targets) {
    return [=](Layout& l) { return Ungroup(l, 1, position, targets); };
  };
  // Expected both for too few and too many targets. An empty folder with no targets matches in
  // count but still gets its own sentence.
  const char* kMismatch =
      "Corvane could not work out where every app in the folder should go. Please try again.";
  RunCases({
      {"targets 1, 3, 1", "d | p q F{A,B;C} r | s | t", ungroup(2, {1, 3, 1}),
       "d | p q A C r | s | t B"},
      {"all to the own list", "d | F{A,B} r", ungroup(0, {1, 1}), "d | A B r"},
      {"last on its page", "d | p F{A,B}", ungroup(1, {1, 1}), "d | p A B"},
      {"to the dock", "d | F{A,B} r", ungroup(0, {0, 1}), "d A | B r"},
      {"fewer targets than members", "d | p F{A,B,C} | s", ungroup(1, {1, 2}),
       "d | p F{A,B,C} | s", kMismatch},
      {"more targets than members", "d | F{A}", ungroup(0, {1, 1}), "d | F{A}", kMismatch},
      {"empty folder", "d | F{}", ungroup(0, {}), "d | F{}", "That folder is empty."},
      {"a missing target loses nothing", "d | F{A,B}", ungroup(0, {1, 4}), "d | F{A,B}",
       kPageNotFound},
      {"an unreadable target loses nothing", "d | F{A,B} | #", ungroup(0, {2, 1}),
       "d | F{A,B} | #", kPageUnreadable},
      {"not a folder", "d | a", ungroup(0, {1}), "d | a", kNotAFolder},
  });
}

// The position counts on the page as it is, since nothing is taken out first: placing n at 1 in "a
// b" puts it before b, and -1 appends.
TEST(OpsTest, PlaceAppPutsAnUnplacedAppOnAPage) {
  auto place = [](const char* bundle, int list, int position) {
    return [=](Layout& l) { return PlaceApp(l, bundle, list, position); };
  };
  RunCases({
      {"before a position", "d | a b", place("n", 1, 1), "d | a n b"},
      {"-1 appends", "d | a b", place("n", 1, -1), "d | a b n"},
      {"already inside a folder", "d | a F{n}", place("n", 1, 0), "d | a F{n}", kAlreadyPlaced},
      {"empty bundle", "d | a", place("", 1, 0), "d | a", kNoApp},
      {"missing page", "d | a", place("n", 2, 0), "d | a", kPageNotFound},
  });
  // Starts from an empty dock and an empty page, so item 0 can only be the placed one, and
  // compares it whole with NewIcon.
  Layout layout = Parse("- | -");
  ASSERT_TRUE(PlaceApp(layout, "n", 1, 0));
  EXPECT_EQ((*layout[1].array())[0], NewIcon("n"));
}

}  // namespace
}  // namespace corvane::model
