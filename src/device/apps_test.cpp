#include "device/apps.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace corvane::device {
namespace {

TEST(PickTest, GivesEachKindAsText) {
  plist::Dict reply{
      {"text", "Mail"},
      {"empty", ""},
      {"signed", -42},
      {"store", int64_t{1108187390}},
      {"unsigned", plist::Integer::Unsigned(UINT64_MAX)},
      {"real", 3.0},
      {"fraction", 2.6},
      {"bool", true},
      {"array", plist::Array{plist::Value("a"), plist::Value(1)}},
  };
  struct Case {
    const char* key;
    const char* want;
  };
  const Case cases[] = {
      {"text", "Mail"},        {"empty", ""},         {"missing", ""},
      {"signed", "-42"},       {"store", "1108187390"}, {"unsigned", "18446744073709551615"},
      {"real", "3"},           {"fraction", "3"},     {"bool", "true"},
      {"array", "[a 1]"},
  };
  for (const Case& c : cases) EXPECT_EQ(pick(reply, c.key), c.want) << c.key;
}

}  // namespace
}  // namespace corvane::device
