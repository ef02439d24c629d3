/*
 * Pins down which departures DecodeReply() forgives and which make it refuse the whole reply.
 */
#include "planner/plan.h"

#include <gtest/gtest.h>

namespace corvane::planner {
namespace {

// The null element stays as an empty folder, null `existing` and `error` read as absent, and
// `extra` is ignored.
TEST(PlanReplyTest, DecodesLeniently) {
  std::optional<Outcome> out = DecodeReply(
      R"({"Folders":[{"NAME":"Games","apps":["a1"],"existing":null},null,{"name":"Fun","existing":"f1"}],)"
      R"("note":"Hi","left_today":3,"error":null,"extra":{"x":1}})");
  ASSERT_TRUE(out);
  EXPECT_TRUE(out->ok());
  EXPECT_EQ(out->plan, (Plan{{{"Games", {"a1"}, {}}, {}, {"Fun", {}, "f1"}}, "Hi", 3}));
}

// Includes numbers that fail as int: 1.5 is not an integer and 99999999999 is too large.
TEST(PlanReplyTest, RefusesWhatIsNotTheReplyObject) {
  for (const char* text : {
           "", "null", "[]", "\"plan\"", "{", R"({"folders":{}})", R"({"folders":["Games"]})",
           R"({"folders":[{"apps":[1]}]})", R"({"folders":[{"existing":2}]})", R"({"note":5})",
           R"({"left_today":1.5})", R"({"left_today":"3"})", R"({"left_today":99999999999})", R"({"error":false})",
       }) {
    EXPECT_FALSE(DecodeReply(std::string_view(text))) << text;
  }
}

}  // namespace
}  // namespace corvane::planner
