// The judgement of a new layout's reply and the metrics merge: pure
// functions, no phone needed.
#include "device/springboard.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace corvane::device {
namespace {

TEST(DescribeReplyTest, JudgesEachReply) {
  struct Case {
    const char* label;
    // nullopt stands for no reply at all, which must stay distinct from a reply that is an empty
    // dictionary.
    std::optional<plist::Dict> reply;
    bool accepted;
    std::string text;
  };
  // The first recognized key with a value that counts decides, and the layout is then refused,
  // even for Status=Complete. Empty text is passed over: {"Error": ""} alone ends as accepted with
  // its keys listed, while a non-empty ErrorDescription beside it refuses. Numbers and booleans
  // count whatever their value, so false refuses too.
  const Case cases[] = {
      {"no reply", std::nullopt, true, "empty reply (normal ack)"},
      {"empty dictionary", plist::Dict{}, true, "empty reply (normal ack)"},
      {"status only", plist::Dict{{"Status", "Complete"}}, false, "device replied Status=Complete"},
      {"empty error text does not count", plist::Dict{{"Error", ""}}, true, "reply keys: Error"},
      {"empty error falls through to the next key",
       plist::Dict{{"Error", ""}, {"ErrorDescription", "The layout could not be imported."}}, false,
       "device replied ErrorDescription=The layout could not be imported."},
      {"Error before ErrorDescription",
       plist::Dict{{"Error", "ImportFailed"}, {"ErrorDescription", "x"}}, false,
       "device replied Error=ImportFailed"},
      {"lower-case error before Status", plist::Dict{{"error", "bad"}, {"Status", "Complete"}},
       false, "device replied error=bad"},
      {"errorDescription before ErrorDescription",
       plist::Dict{{"ErrorDescription", "B"}, {"errorDescription", "a"}}, false,
       "device replied errorDescription=a"},
      {"a number counts", plist::Dict{{"Error", 7}}, false, "device replied Error=7"},
      {"a false boolean counts", plist::Dict{{"Status", false}}, false,
       "device replied Status=false"},
      {"a real without trailing zeros", plist::Dict{{"Error", 2.5}}, false,
       "device replied Error=2.5"},
      {"unknown keys are listed", plist::Dict{{"a", 1}, {"b", "x"}}, true, "reply keys: a, b"},
  };
  for (const Case& c : cases) {
    ReplyJudgement j = DescribeReply(c.reply ? &*c.reply : nullptr);
    EXPECT_EQ(j.accepted, c.accepted) << c.label;
    EXPECT_EQ(j.text, c.text) << c.label;
  }
}

// Only the wire type decides what is kept: the text "7", the boolean and the dictionary are
// dropped and leave their defaults in place. There is no range check, so -1 survives, and a key
// unknown to the defaults is added.
TEST(MergeMetricsTest, TakesNumbersAndFillsTheRestFromTheDefaults) {
  plist::Dict reply{
      {"homeScreenIconColumns", 5},
      {"homeScreenIconRows", "7"},
      {"homeScreenIconWidth", 60.5},
      {"homeScreenIconHeight", true},
      {"homeScreenWidth", plist::Integer::Unsigned(UINT64_MAX)},
      {"homeScreenHeight", -1},
      {"homeScreenIconFolderRows", plist::Dict{}},
      {"someNewMetric", 12},
  };
  Metrics m = MergeMetrics(plist::Value(reply));
  Metrics want = DefaultMetrics();
  want["homeScreenIconColumns"] = 5;
  want["homeScreenIconWidth"] = 60.5;
  // A double cannot hold 2^64 - 1 exactly, so the expected value is rounded to 2^64 by the same
  // conversion. Reading the integer as signed would give -1 instead.
  want["homeScreenWidth"] = static_cast<double>(UINT64_MAX);
  want["homeScreenHeight"] = -1;
  want["someNewMetric"] = 12;
  EXPECT_EQ(m, want);
}

// Two routes to the same result: an array is ignored whole, the number inside it included, while
// an empty dictionary is merged but supplies nothing.
TEST(MergeMetricsTest, ReplyThatIsNotADictionaryGivesTheDefaults) {
  EXPECT_EQ(MergeMetrics(plist::Value(plist::Array{plist::Value(5)})), DefaultMetrics());
  EXPECT_EQ(MergeMetrics(plist::Value(plist::Dict{})), DefaultMetrics());
}

}  // namespace
}  // namespace corvane::device
