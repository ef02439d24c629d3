/*
 * Applies one small change at a time to a copy of a fixed layout and asks whether the result still
 * counts as the same. Two further tests pin the exact canonical text of skeletons and of a list
 * holding NaN.
 */
#include "model/compare.h"

#include <gtest/gtest.h>

#include "model/copy.h"
#include "model/test_items.h"
#include "model/widgets.h"

namespace corvane::model {
namespace {

using namespace testing;

Layout Base() {
  Value app = App("com.a");
  app.Set("iconModDate", Value(plist::Date{100}));
  return {List({App("dock")}),
          List({app, App("com.b"), Folder("Games", {List({App("g1"), App("g2")})}),
                Dict({{"gridSize", "small"}, {"widgetIdentifier", "w"}, {"listMetadata", "x"}})})};
}

TEST(CompareTest, IgnoresBookkeepingButSeesRealChanges) {
  struct Case {
    const char* label;
    void (*change)(Layout&);
    bool same;
  };
  // Captureless lambdas convert to the plain function pointer. The indexes follow Base(): l[1] is
  // the page, with com.a at 0, com.b at 1, the folder at 2 and the widget at 3.
  const Case cases[] = {
      {"icon date", [](Layout& l) { (*l[1].array())[0].Set("iconModDate", Value(plist::Date{999})); }, true},
      {"bundle version", [](Layout& l) { (*l[1].array())[1].Set("bundleVersion", Value("2")); }, true},
      {"widget metadata", [](Layout& l) { (*l[1].array())[3].Set("listMetadata", Value("y")); }, true},
      {"renamed folder", [](Layout& l) { (*l[1].array())[2].Set("displayName", Value("Play")); }, false},
      {"swapped icons", [](Layout& l) { std::swap((*l[1].array())[0], (*l[1].array())[1]); }, false},
      {"resized widget", [](Layout& l) { (*l[1].array())[3].Set("gridSize", Value("medium")); }, false},
      {"folder member order",
       [](Layout& l) {
         Value& folder = (*l[1].array())[2];
         // Nine per page keeps both members on one page, so their order is the only difference.
         SetFolderMembers(folder, {App("g2"), App("g1")}, 9);
       },
       false},
      {"extra page", [](Layout& l) { l.push_back(List({})); }, false},
  };
  for (const Case& c : cases) {
    Layout changed = DeepCopy(Base());
    c.change(changed);
    EXPECT_EQ(SameLayout(Base(), changed), c.same) << c.label;
    // Here the whole layout is one array value, which skips the page count check and must still
    // give the same answer.
    EXPECT_EQ(SameLayout(Value(Base()), Value(changed)), c.same) << c.label;
  }
}

TEST(CompareTest, SkeletonKeepsOnlyIdentityForAppsAndPairsFolderIdsWithTheirLists) {
  // There is no listType: the identity key and a non-empty iconLists are enough for the pair.
  Value folder_with_id = Dict({{"displayIdentifier", "F1"}, {"iconLists", List({List({App("a")})})}});
  EXPECT_EQ(canon(Skeleton(folder_with_id)), "[\"F1\",[[\"a\"]]]");
  // iconType is dropped, and a comes before b although it was given last.
  EXPECT_EQ(canon(Skeleton(Dict({{"iconType", "x"}, {"b", Value(int64_t{2})}, {"a", true}}))),
            "{\"a\":true,\"b\":2}");
}

TEST(CompareTest, CanonFallsBackToTextForNaN) {
  Value nan(std::numeric_limits<double>::quiet_NaN());
  EXPECT_EQ(canon(List({nan})), "[NaN]");
  EXPECT_TRUE(SameLayout(List({nan}), List({nan})));
}

}  // namespace
}  // namespace corvane::model
