/*
 * Exercises identifier generation, plain copies and widget clones. The copy and clone tests alter
 * the copy and then read the original back, since storage shared between the two would show up
 * there.
 */
#include "model/copy.h"

#include <gtest/gtest.h>

#include <regex>

#include "model/test_items.h"
#include "model/widgets.h"

namespace corvane::model {
namespace {

using namespace testing;

TEST(CopyTest, NewUUIDIsVersionFourInUpperCase) {
  // The fixed 4 and the [89AB] digit match the bits NewUUID forces: a random 0xFF becomes 0x4F in
  // byte 6 and 0xBF in byte 8.
  const std::regex shape("[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}");
  std::set<std::string> seen;
  for (int i = 0; i < 200; ++i) {
    std::string id = NewUUID();
    EXPECT_TRUE(std::regex_match(id, shape)) << id;
    seen.insert(id);
  }
  EXPECT_EQ(seen.size(), 200u);
}

TEST(CopyTest, DeepCopyNeverAliasesTheSource) {
  Layout original = {List({App("a")}), List({Folder("F", {List({App("b")})})})};
  Layout copy = DeepCopy(original);
  (*copy[1].array())[0].Set("displayName", Value("Renamed"));
  // With no members the copy's folder gets one empty page, so a shared tree would report 0 members
  // below rather than 1.
  SetFolderMembers((*copy[1].array())[0], {}, 9);
  EXPECT_EQ(Label((*original[1].array())[0]), "F");
  EXPECT_EQ(FolderMembers((*original[1].array())[0]).size(), 1u);
}

TEST(CopyTest, CloneWidgetRefreshesIdsAndKeepsTheSameMemberOnTop) {
  // E2 is selected and sits at index 1. RefreshIDs has to note that index before it renews the
  // element ids, or no element would match E2 any more.
  Value stack = Dict({{"uniqueIdentifier", "S"},
                      {"gridSize", "small"},
                      {"userSelectedElementIdentifier", "E2"},
                      {"elements", List({Dict({{"uniqueIdentifier", "E1"}, {"widgetIdentifier", "w1"}}),
                                         Dict({{"uniqueIdentifier", "E2"}, {"widgetIdentifier", "w2"}}),
                                         Dict({{"uniqueIdentifier", "E3"}, {"widgetIdentifier", "w3"}})})}});
  Value clone = CloneWidget(stack);
  EXPECT_NE(str(clone, "uniqueIdentifier"), "S");
  std::vector<Value> elements = WidgetElements(clone);
  ASSERT_EQ(elements.size(), 3u);
  for (size_t i = 0; i < elements.size(); ++i) {
    EXPECT_NE(ElementID(elements[i]), "E" + std::to_string(i + 1));
    EXPECT_EQ(str(elements[i], "widgetIdentifier"), "w" + std::to_string(i + 1));
  }
  EXPECT_EQ(StackSelected(clone), ElementID(elements[1]));
  EXPECT_EQ(StackSelected(stack), "E2");  // the original is untouched
}

}  // namespace
}  // namespace corvane::model
