/*
 * Checks the app listing's parsing without a phone. One test hands pick a dictionary holding each
 * kind of value and compares the texts. The other plays ready-made frames through a
 * ScriptedChannel into InstalledApps, so the exact run of statuses is under the test's control.
 */
#include "device/apps.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "device/test_channel.h"
#include "plist/xml_writer.h"

namespace corvane::device {
namespace {

// A missing key and an empty text both give "", so callers cannot tell them apart. Reals are
// rounded to whole numbers: 2.6 gives "3", not "2".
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

// A status the listing does not know is one message skipped, not the end
// of the listing: the apps before and after it are kept.
TEST(InstalledAppsTest, AnUnfamiliarStatusIsSkipped) {
  // Builds one framed reply with a single app, so the three batches differ only in status and
  // identifier.
  auto batch = [](const char* status, const char* bundle) {
    plist::Dict app{{"CFBundleIdentifier", bundle}, {"CFBundleDisplayName", bundle}};
    plist::Dict reply{{"Status", status}, {"CurrentList", plist::Array{plist::Value(std::move(app))}}};
    return testing::Frame(plist::WriteXML(plist::Value(std::move(reply))));
  };
  testing::ScriptedChannel channel(
      {batch("BrowsingApplications", "one"), batch("RebuildingCache", "odd"), batch("BrowsingApplications", "two"),
       testing::Frame(plist::WriteXML(plist::Value(plist::Dict{{"Status", "Complete"}})))},
      testing::ScriptedChannel::AtEnd::kClose);
  // The channel closes after the Complete message, so a listing that read on past it would meet an
  // error.
  Result<std::vector<App>> apps = InstalledApps(channel);
  ASSERT_TRUE(apps) << apps.error().chain_text();
  std::vector<std::string> bundles;
  for (const App& a : *apps) bundles.push_back(a.bundle);
  EXPECT_EQ(bundles, (std::vector<std::string>{"one", "two"}));
}

}  // namespace
}  // namespace corvane::device
