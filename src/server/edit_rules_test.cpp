// Addresses and capacity rules of the edit dispatch, with no session.

#include <gtest/gtest.h>

#include "model/test_items.h"
#include "server/edit.h"

namespace corvane::server {
namespace {

using model::testing::App;
using model::testing::Dict;
using model::testing::Folder;
using model::testing::List;
using plist::Value;

// These repeat the sentences of the address code word for word, so a change of wording there has
// to be made here as well.
constexpr const char* kNoTile = "That icon could not be found in the layout. Please try again.";
constexpr const char* kNoMember = "That app could not be found in the folder. Please try again.";
constexpr const char* kNoFolder = "That folder could not be found. Please try again.";

Value Widget(const char* size) { return Dict({{"gridSize", Value(size)}, {"widgetIdentifier", Value("w")}}); }

// "t+1.-2" passes because tileAddr has no layout to check a range against, and "t0.0.junk" because
// nothing after the second number is read.
TEST(EditAddressTest, TileAddrReadsListAndSlot) {
  struct Case {
    const char* id;
    Addr want;
  } cases[] = {
      {"t2.5", {2, 5}},        {"w1.0", {1, 0}},   {"x3.7", {3, 7}},
      {"t2.5.0.3", {2, 5}},    {"t+1.-2", {1, -2}}, {"t0.0.junk", {0, 0}},
  };
  for (const Case& c : cases) {
    Result<Addr> got = tileAddr(c.id);
    ASSERT_TRUE(got) << c.id;
    EXPECT_EQ(*got, c.want) << c.id;
  }
}

// The prefix is case-sensitive, blanks are not skipped, an empty number is no zero, and
// 99999999999 does not fit an int.
TEST(EditAddressTest, TileAddrRefusesMalformedIDs) {
  for (const char* id : {"", "t", "a1.2", "T1.2", "t1", "t1.", "t.1", "tx.1", "t1.2x", "t 1.2", "t+-1.2",
                         "t99999999999.1", "s1.2"}) {
    Result<Addr> got = tileAddr(id);
    ASSERT_FALSE(got) << id;
    EXPECT_EQ(got.error().text(), kNoTile) << id;
  }
}

// Dock; page 1: an app, a folder of pages [a b c] [d e], a stray string.
model::Layout FolderLayout() {
  // The folder sits at list 1, slot 1, and the stray string at slot 2 serves as an item that is
  // not a dictionary.
  return {List({}),
          List({App("one"), Folder("F", {List({App("a"), App("b"), App("c")}), List({App("d"), App("e")})}),
                Value("stray")})};
}

TEST(EditAddressTest, MemberIndexFlattensMemberPages) {
  model::Layout layout = FolderLayout();
  struct Case {
    const char* id;
    MemberAddr want;
  } cases[] = {{"t1.1.0.0", {1, 1, 0}}, {"t1.1.0.2", {1, 1, 2}}, {"t1.1.1.1", {1, 1, 4}}, {"1.1.1.0", {1, 1, 3}}};
  for (const Case& c : cases) {
    Result<MemberAddr> got = memberIndex(layout, c.id);
    ASSERT_TRUE(got) << c.id << ": " << got.error().text();
    EXPECT_EQ(*got, c.want) << c.id;
  }
}

TEST(EditAddressTest, MemberIndexRefusals) {
  model::Layout layout = FolderLayout();
  struct Case {
    const char* id;
    const char* error;
  } cases[] = {
      {"t1.1.0", kNoMember},     {"t1.1.0.0.0", kNoMember}, {"w1.1.0.0", kNoMember}, {"t1.1.0.x", kNoMember},
      {"t1.9.0.0", kNoFolder},   {"t7.0.0.0", kNoFolder},   {"t-1.0.0.0", kNoFolder}, {"t1.2.0.0", kNoFolder},
      {"t1.0.0.0", kNoMember},  // an app has no member pages
      {"t1.1.2.0", kNoMember},   {"t1.1.1.2", kNoMember},   {"t1.1.0.-1", kNoMember},
  };
  for (const Case& c : cases) {
    Result<MemberAddr> got = memberIndex(layout, c.id);
    ASSERT_FALSE(got) << c.id;
    EXPECT_EQ(got.error().text(), c.error) << c.id;
  }
}

TEST(EditAddressTest, LandingPrefersTo) {
  EditRequest r;
  r.list = 2;
  r.at = 7;
  EXPECT_EQ(*landing(r), (Addr{2, 7}));
  r.to = "t3.1";
  EXPECT_EQ(*landing(r), (Addr{3, 1}));
  // The error must surface although `list` and `at` still hold a usable place.
  r.to = "nonsense";
  EXPECT_FALSE(landing(r));
}

// Both capacities come from the same session state, before and after the column metric is set, so
// the `four` column also covers the fallback of 4 for a missing metric.
TEST(EditCapacityTest, CellsFollowGridSizeAndColumns) {
  SessionState state;
  Capacity four = CapacityOf(state);
  state.metrics["homeScreenIconColumns"] = 5.9;  // truncated, not rounded
  Capacity five = CapacityOf(state);
  struct Case {
    const char* label;
    Value item;
    int four, five;
  } cases[] = {
      {"app", App("a"), 1, 1},
      {"folder", Folder("F", {List({App("a")})}), 1, 1},
      {"small", Widget("small"), 4, 4},
      {"medium", Widget("medium"), 8, 10},
      {"large", Widget("large"), 16, 20},
      {"no size", Dict({{"widgetIdentifier", Value("w")}}), 1, 1},
      {"odd size", Widget("extraLarge"), 1, 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(cellsOf(c.item, four), c.four) << c.label;
    EXPECT_EQ(cellsOf(c.item, five), c.five) << c.label;
  }
  // The cells of a page follow the columns too: 24 at four columns, 30 at five, which is six for
  // each column.
  EXPECT_EQ(five.cells_per_page, 30);
}

// 0.5 is positive but truncates to 0, so it falls back just as 0 and -3 do.
TEST(EditCapacityTest, MetricsBelowOneFallBack) {
  SessionState state;
  state.metrics["homeScreenIconColumns"] = 0.5;
  state.metrics["homeScreenIconRows"] = -3;
  state.metrics["homeScreenIconDockMaxCount"] = 0;
  Capacity c = CapacityOf(state);
  EXPECT_EQ(c.columns, 4);
  EXPECT_EQ(c.cells_per_page, 24);
  EXPECT_EQ(c.dock_max, 4);
}

TEST(EditCapacityTest, FreeCellsOfDockPagesAndMissingLists) {
  // The defaults of Capacity are used here: four dock places, four columns and 24 cells per page.
  Capacity capacity;
  model::Layout layout = {
      List({App("d1"), App("d2"), Widget("large")}),  // the dock counts items, not cells
      List({Widget("medium"), App("a"), Folder("F", {List({})})}),
      List({Widget("large"), Widget("large")}),
      Value("not a list"),
  };
  // Three items leave 4 - 3 = 1 place, although one of them is a large widget.
  EXPECT_EQ(freeCells(layout, 0, capacity), 1);
  EXPECT_EQ(freeCells(layout, 1, capacity), 24 - 8 - 1 - 1);
  // Two large widgets take 32 of 24 cells; the shortfall is reported, not cut off at 0.
  EXPECT_EQ(freeCells(layout, 2, capacity), -8);
  // An entry that is not an array is treated as an empty page, whereas an index outside the layout
  // has no room at all.
  EXPECT_EQ(freeCells(layout, 3, capacity), 24);
  EXPECT_EQ(freeCells(layout, 4, capacity), 0);
  EXPECT_EQ(freeCells(layout, -1, capacity), 0);
}

TEST(EditCapacityTest, RoomForNamesTheFullList) {
  Capacity capacity;
  // The dock holds four of four. Page 1 takes 16 + 4 + 4 = 24 cells and is full; page 2 takes 16
  // and has 8 free.
  model::Layout layout = {List({App("d1"), App("d2"), App("d3"), App("d4")}),
                          List({Widget("large"), Widget("small"), App("a"), App("b"), App("c"), App("d")}),
                          List({Widget("large")})};
  Value app = App("x");
  // A move within one list needs no extra place, so a full list does not stop it.
  EXPECT_TRUE(roomFor(layout, app, 0, 0, capacity)) << "within the full dock";
  EXPECT_TRUE(roomFor(layout, Widget("large"), 1, 1, capacity)) << "within a full page";
  EXPECT_TRUE(roomFor(layout, Widget("medium"), 1, 2, capacity)) << "exactly 8 free";

  Result<void> dock = roomFor(layout, app, 1, 0, capacity);
  ASSERT_FALSE(dock);
  EXPECT_EQ(dock.error().text(), "The dock is full. Move an icon out of the dock first.");
  Result<void> page = roomFor(layout, app, 2, 1, capacity);
  ASSERT_FALSE(page);
  EXPECT_EQ(page.error().text(), "Page 1 is full. Make room on that page first, or choose a different page.");
  // One more app brings page 2 down to 7 free cells, one short of a medium widget.
  layout[2].array()->push_back(App("y"));
  Result<void> medium = roomFor(layout, Widget("medium"), 1, 2, capacity);
  ASSERT_FALSE(medium) << "7 free cells are too few for a medium widget";
  EXPECT_EQ(medium.error().text(), "Page 2 is full. Make room on that page first, or choose a different page.");
  // There is no list 9. It has no free cells, so the refusal reads as for a full page.
  Result<void> missing = roomFor(layout, app, 1, 9, capacity);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().text(), "Page 9 is full. Make room on that page first, or choose a different page.");
}

}  // namespace
}  // namespace corvane::server
