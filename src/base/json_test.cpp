/*
 * Pins the exact text the JSON writer produces, since key order, escapes and number forms all show
 * in its bytes, and checks that the parser reports bad input through a discarded value.
 */
#include "base/json.h"

#include <gtest/gtest.h>

namespace corvane {
namespace {

TEST(JSONTest, EncodesSortedKeysAndEscapesMarkup) {
  nlohmann::json v = {{"zeta", "</script><b>&amp;"}, {"alpha", 1}};
  EXPECT_EQ(EncodeJSON(v), R"({"alpha":1,"zeta":"\u003c/script\u003e\u003cb\u003e\u0026amp;"})");
}

TEST(JSONTest, InvalidUTF8IsReplacedNotThrown) {
  // The literal is split because a hex escape takes in every hex digit that follows, and b is one.
  nlohmann::json v = std::string("a\xff" "b");
  EXPECT_EQ(EncodeJSON(v), "\"a\xEF\xBF\xBD" "b\"");
}

TEST(JSONTest, OrderedJSONKeepsFieldOrderWithIndent) {
  nlohmann::ordered_json v;
  v["onboarded"] = true;
  v["pinned"] = {"a"};
  EXPECT_EQ(EncodeJSON(v, 2), "{\n  \"onboarded\": true,\n  \"pinned\": [\n    \"a\"\n  ]\n}");
}

// The last three bytes, ED A0 80, would encode a surrogate, which UTF-8 forbids, so three
// replacement characters are expected.
TEST(JSONTest, EscapesControlCharactersAndKeepsValidUTF8) {
  nlohmann::json v = std::string("tab\tnl\nq\"bs\\\x01 caf\xC3\xA9 \xF0\x9F\x98\x80 \xED\xA0\x80");
  EXPECT_EQ(EncodeJSON(v), "\"tab\\tnl\\nq\\\"bs\\\\\\u0001 caf\xC3\xA9 \xF0\x9F\x98\x80 "
                           "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\"");
}

TEST(JSONTest, NumbersAndEmptyContainers) {
  // The value of h is the largest unsigned 64-bit number; written as signed it would come out as
  // -1.
  nlohmann::json v = {{"a", 4.0}, {"b", 0.5}, {"c", -3}, {"d", std::nan("")}, {"e", nlohmann::json::array()},
                      {"f", nlohmann::json::object()}, {"g", nullptr}, {"h", 18446744073709551615ull}};
  EXPECT_EQ(EncodeJSON(v), R"({"a":4.0,"b":0.5,"c":-3,"d":null,"e":[],"f":{},"g":null,"h":18446744073709551615})");
  // Whatever we write, nlohmann reads back to the same document (NaN aside).
  v.erase("d");
  EXPECT_EQ(ParseJSON(EncodeJSON(v, 2)), v);
}

TEST(JSONTest, ParseNeverThrows) {
  EXPECT_TRUE(ParseJSON("{not json").is_discarded());
  EXPECT_EQ(ParseJSON(R"({"a":[1]})")["a"][0], 1);
}

}  // namespace
}  // namespace corvane
