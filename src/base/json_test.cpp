#include "base/json.h"

#include <gtest/gtest.h>

namespace corvane {
namespace {

TEST(JSONTest, EncodesSortedKeysAndEscapesMarkup) {
  nlohmann::json v = {{"zeta", "</script><b>&amp;"}, {"alpha", 1}};
  EXPECT_EQ(EncodeJSON(v), R"({"alpha":1,"zeta":"\u003c/script\u003e\u003cb\u003e\u0026amp;"})");
}

TEST(JSONTest, InvalidUTF8IsReplacedNotThrown) {
  nlohmann::json v = std::string("a\xff" "b");
  EXPECT_EQ(EncodeJSON(v), "\"a\xEF\xBF\xBD" "b\"");
}

TEST(JSONTest, OrderedJSONKeepsFieldOrderWithIndent) {
  nlohmann::ordered_json v;
  v["onboarded"] = true;
  v["pinned"] = {"a"};
  EXPECT_EQ(EncodeJSON(v, 2), "{\n  \"onboarded\": true,\n  \"pinned\": [\n    \"a\"\n  ]\n}");
}

TEST(JSONTest, ParseNeverThrows) {
  EXPECT_TRUE(ParseJSON("{not json").is_discarded());
  EXPECT_EQ(ParseJSON(R"({"a":[1]})")["a"][0], 1);
}

}  // namespace
}  // namespace corvane
