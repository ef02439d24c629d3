/*
 * Runs the item and widget functions over small hand-built dictionaries, often as tables of cases
 * whose label is printed on failure. The item tests cover kinds, identity, labels, folder pages
 * and bundle collection; the widget tests cover reading odd items and the order in which the
 * setters refuse. Values of the wrong type appear throughout, because the readers are expected to
 * treat them as absent.
 */
#include "model/items.h"

#include <gtest/gtest.h>

#include "model/test_items.h"
#include "model/widgets.h"

namespace corvane::model {
namespace {

using namespace testing;

TEST(ItemsTest, KindsFollowTheKeysAnItemCarries) {
  struct Case {
    const char* label;
    Value item;
    bool app, folder, widget, stack;
  };
  // Several rows differ from a plain app by a single key. The web clip fails on webClipURL alone;
  // the misspelt key passes the identity check but leaves bundleIdentifier empty, so that item is
  // no app either.
  const Case cases[] = {
      {"plain app", App("com.a"), true, false, false, false},
      {"app with iconType app", Dict({{"bundleIdentifier", "com.a"}, {"iconType", "app"}}), true, false, false, false},
      {"web clip with a bundle is not an app",
       Dict({{"bundleIdentifier", "com.a"}, {"iconType", "app"}, {"webClipURL", "https://x"}}), false, false, false, false},
      {"no identity key", Dict({{"iconType", "app"}, {"displayName", "A"}}), false, false, false, false},
      {"misspelt key only", Dict({{"bundleIdentifer", "com.a"}}), false, false, false, false},
      {"empty bundle", Dict({{"bundleIdentifier", ""}}), false, false, false, false},
      {"other icon type", Dict({{"bundleIdentifier", "com.a"}, {"iconType", "custom"}}), false, false, false, false},
      {"folder", Folder("F", {List({App("com.a")})}), false, true, false, false},
      {"widget by size", Dict({{"gridSize", "small"}}), false, false, true, false},
      {"empty elements", Dict({{"elements", List({})}}), false, false, true, false},
      {"stack", Dict({{"elements", List({Dict({{"elementType", "widget"}})})}}), false, false, true, true},
      {"element type widget", Dict({{"elementType", "widget"}}), false, false, true, false},
      {"not a dictionary", Value("com.a"), false, false, false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsApp(c.item), c.app) << c.label;
    EXPECT_EQ(IsFolder(c.item), c.folder) << c.label;
    // A tile is an app or a folder, so the expected value follows from those two columns.
    EXPECT_EQ(IsTile(c.item), c.app || c.folder) << c.label;
    EXPECT_EQ(IsWidget(c.item), c.widget) << c.label;
    EXPECT_EQ(IsStack(c.item), c.stack) << c.label;
  }
}

TEST(ItemsTest, IdentityAndLabelFallBackInOrder) {
  struct Case {
    const char* label;
    Value item;
    std::string identity, name;
  };
  // Identity takes the first key present, Label the first text that is not empty. An empty
  // displayIdentifier therefore gives an empty identity, while the label falls through to the list
  // type. BundleID gives an identity but is not a label key, so that row's label is the unknown
  // form.
  const Case cases[] = {
      {"display id first", Dict({{"bundleIdentifier", "b"}, {"displayIdentifier", "d"}}), "d", "b"},
      {"misspelt key", Dict({{"bundleIdentifer", "m"}}), "m", "<unknown>"},
      {"integer id", Dict({{"BundleID", Value(42)}}), "42", "<unknown>"},
      {"empty id still wins", Dict({{"displayIdentifier", ""}, {"listType", "folder"}}), "", "<folder>"},
      {"folder", Dict({{"listType", "folder"}, {"displayName", "Games"}}), "<folder>", "Games"},
      {"nothing", Dict({}), "<unknown>", "<unknown>"},
      {"non-dict", Value(int64_t{3}), "<non-dict>", "<non-dict>"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Identity(c.item), c.identity) << c.label;
    EXPECT_EQ(Label(c.item), c.name) << c.label;
  }
}

TEST(ItemsTest, SetFolderMembersCutsPages) {
  std::vector<Value> ten;
  for (int i = 0; i < 10; ++i) ten.push_back(App("com.a" + std::to_string(i)));
  struct Case {
    const char* label;
    size_t members;
    int per_page;
    std::vector<size_t> pages;
  };
  // Ten by nine leaves one member over, hence 9 and 1. No members still gives one page, of size 0,
  // and nine by three must not leave an empty fourth page.
  const Case cases[] = {
      {"ten by nine", 10, 9, {9, 1}},
      {"none", 0, 9, {0}},
      {"per page zero means nine", 10, 0, {9, 1}},
      {"exact fit", 9, 3, {3, 3, 3}},
  };
  for (const Case& c : cases) {
    // The old member must vanish and the extra key must survive, since only iconLists is replaced.
    Value folder = Folder("F", {List({App("old")})});
    folder.Set("extra", Value("kept"));
    SetFolderMembers(folder, std::vector<Value>(ten.begin(), ten.begin() + c.members), c.per_page);
    const plist::Array& pages = *folder.Find("iconLists")->array();
    ASSERT_EQ(pages.size(), c.pages.size()) << c.label;
    for (size_t i = 0; i < pages.size(); ++i) EXPECT_EQ(pages[i].array()->size(), c.pages[i]) << c.label;
    EXPECT_EQ(str(folder, "extra"), "kept") << c.label;
    EXPECT_EQ(FolderMembers(folder).size(), c.members) << c.label;
  }
}

TEST(ItemsTest, FolderMembersSkipPagesAndItemsThatAreNotLists) {
  // The junk text is skipped on its own, the page that is not a list is skipped whole, and reading
  // carries on to c after both.
  Value folder = Folder("F", {List({App("a"), Value("junk"), App("b")}), Value("not a page"), List({App("c")})});
  std::vector<std::string> ids;
  for (const Value& m : FolderMembers(folder)) ids.push_back(Identity(m));
  EXPECT_EQ(ids, (std::vector<std::string>{"a", "b", "c"}));
  // An item without the folder list type has no members.
  EXPECT_TRUE(FolderMembers(App("a")).empty());
}

TEST(ItemsTest, AppSetFindsBundlesAtAnyDepth) {
  Layout layout = {List({App("dock")}),
                   List({Folder("F", {List({App("inside")})}),
                         Dict({{"gridSize", "small"}, {"bundleIdentifier", "widget.owner"}}),
                         Dict({{"bundleIdentifier", ""}})})};
  // widget.owner belongs here although its gridSize keeps that item from being an app, so
  // AppItemSet would leave it out. The empty id is dropped.
  EXPECT_EQ(AppSet(layout), (std::set<std::string>{"dock", "inside", "widget.owner"}));
}

TEST(ItemsTest, NewIconHasExactlyTheThreeKeys) {
  Value icon = NewIcon("com.a");
  // Comparing whole dictionaries also catches a key that should not be there.
  EXPECT_EQ(icon, Dict({{"bundleIdentifier", "com.a"}, {"displayIdentifier", "com.a"}, {"iconType", "app"}}));
  EXPECT_TRUE(IsApp(icon));
}

TEST(WidgetsTest, AccessorsTolerateMissingAndOddKeys) {
  // An empty elements array still counts as one widget. The missing size reads as small through
  // WidgetSize but as empty text through GridSize, so only the latter shows that the key is
  // absent.
  Value bare = Dict({{"elements", List({})}});
  EXPECT_EQ(WidgetCount(bare), 1);
  EXPECT_EQ(WidgetSize(bare), "small");
  EXPECT_EQ(GridSize(bare), "");
  EXPECT_EQ(WidgetCount(Value("x")), 1);

  // The integer is not a dictionary: WidgetCount is expected to leave it out and give 2, while
  // WidgetElements still returns 3 entries. WidgetBundle has to get past it to find com.w in the
  // second element.
  Value stack = Dict({{"gridSize", "medium"},
                      {"elements", List({Value(int64_t{1}), Dict({{"containerBundleIdentifier", "com.w"}}),
                                         Dict({{"uniqueIdentifier", "U2"}})})}});
  EXPECT_EQ(WidgetCount(stack), 2);
  EXPECT_EQ(WidgetBundle(stack), "com.w");
  EXPECT_EQ(WidgetElements(stack).size(), 3u);
  // An item without an elements key is expected to yield a single entry rather than none.
  EXPECT_EQ(WidgetElements(App("a")).size(), 1u);
}

TEST(WidgetsTest, SettersRefuseInTheirOrder) {
  Value sized = Dict({{"gridSize", "small"}});
  Value unsized = Dict({{"widgetIdentifier", "w"}});
  Value text("x");
  struct Case {
    const char* label;
    Value* item;
    const char* size;
    const char* error;
  };
  // The text value with a bad size breaks two rules at once, so the message shows which check runs
  // first. It has no gridSize either, so the second row puts the dictionary check ahead of the
  // size key check.
  const Case cases[] = {
      {"bad size first", &text, "huge", "A widget can only be small, medium, or large."},
      {"not a dictionary", &text, "large", "That item is not a widget."},
      {"no size key", &unsized, "large", "This widget cannot be resized."},
  };
  for (const Case& c : cases) {
    auto r = SetWidgetSize(*c.item, c.size);
    ASSERT_FALSE(r) << c.label;
    EXPECT_EQ(r.error().text(), c.error) << c.label;
  }
  ASSERT_TRUE(SetWidgetSize(sized, "large"));
  EXPECT_EQ(WidgetSize(sized), "large");

  // The stack starts without a selection. B is one of its elements and is accepted; C is not and
  // is refused, as is a value that is no dictionary.
  Value stack = Dict({{"elements", List({Dict({{"uniqueIdentifier", "A"}}), Dict({{"uniqueIdentifier", "B"}})})}});
  ASSERT_TRUE(SetStackSelected(stack, "B"));
  EXPECT_EQ(StackSelected(stack), "B");
  EXPECT_EQ(SetStackSelected(stack, "C").error().text(), "That widget is not in this stack.");
  EXPECT_EQ(SetStackSelected(text, "A").error().text(), "That item is not a widget.");
}

}  // namespace
}  // namespace corvane::model
