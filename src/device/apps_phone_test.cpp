// The installed-app listing against the simulated iPhone over its socket.
#include <gtest/gtest.h>

#include "device/apps.h"
#include "device/channel.h"
#include "device/discovery.h"
#include "device/test_profile.h"
#include "device/test_simphone.h"
#include "server/friendly.h"

namespace corvane::device {
namespace {

using testing::SimPhone;

// Flattens an app to five strings so a failed comparison prints whole rows. The store genre and
// store name are left out, so a test of those reads the App fields directly.
std::vector<std::string> Row(const App& a) { return {a.bundle, a.name, a.type, a.store_id, a.version}; }

// Connects afresh on each call, so a SimPhone must already be running. A failed Connect comes back
// through TRY as the listing's own error, which lets the fault tests look at one result wherever
// the break happened.
Result<std::vector<App>> Listing() {
  Entry entry = TRY(Connect(""));
  return InstalledApps(entry);
}

TEST(InstalledAppsTest, BuildsEachAppAcrossBatches) {
  // Five rows are wanted below, so at two apps a batch the listing has to join at least three
  // replies.
  SimPhone phone({"-batch", "2"}, testing::SmallProfile());
  ASSERT_EQ(phone.failure(), "");
  Result<std::vector<App>> apps = Listing();
  ASSERT_TRUE(apps) << apps.error().chain_text();
  std::vector<std::vector<std::string>> rows;
  for (const App& a : *apps) rows.push_back(Row(a));
  // The app without a bundle identifier is skipped; names fall back from
  // the display name to the bundle name to one made from the identifier.
  std::vector<std::vector<std::string>> want = {
      {"com.example.mail", "Mail", "User", "1108187390", "2.1"},
      {"com.example.noicon", "No Icon", "User", "", ""},
      {"com.example.photoEditor", "Photo Editor", "User", "", ""},
      {"com.example.bundleonly", "Bundle Only", "System", "", ""},
      {"com.example.textstore", "Text Store", "", "abc", ""},
  };
  // Compares order as well as content, so an app that is moved, doubled or dropped fails here too.
  EXPECT_EQ(rows, want);
}

TEST(InstalledAppsTest, ReadsOnlyTheGenreAndStoreNameOfTheStoreMetadata) {
  std::map<std::string, std::string> profile = testing::SmallProfile();
  // A reference into the map, so the edit below changes the profile that is handed to the phone.
  std::string& phone_json = profile["phone.json"];
  const std::string key = "\"bundle\": \"com.example.mail\"";
  // Puts the genre right behind the mail app's bundle entry. If the profile no longer held the key
  // text, find would give npos and replace would throw out_of_range, so the test cannot run on an
  // unedited profile.
  phone_json.replace(phone_json.find(key), key.size(), key + ", \"genre\": \"Productivity\"");
  SimPhone phone({}, profile);
  ASSERT_EQ(phone.failure(), "");
  Result<std::vector<App>> apps = Listing();
  ASSERT_TRUE(apps) << apps.error().chain_text();
  ASSERT_FALSE(apps->empty());
  EXPECT_EQ((*apps)[0].store_genre, "Productivity");
  EXPECT_EQ((*apps)[0].store_name, "Mail");
  // The second app was given no genre, so an empty text here shows that the first app's value does
  // not carry over.
  EXPECT_EQ((*apps)[1].store_genre, "");
}

TEST(InstalledAppsTest, BatchesJoinInThePhonesOrder) {
  std::vector<std::vector<std::string>> whole;
  {
    // The block ends this phone before the next one starts, so the two never run side by side.
    SimPhone phone({"-generate", "24"});
    ASSERT_EQ(phone.failure(), "");
    Result<std::vector<App>> apps = Listing();
    ASSERT_TRUE(apps) << apps.error().chain_text();
    for (const App& a : *apps) whole.push_back(Row(a));
  }
  // Fixes the count first, since two empty listings would also compare equal below.
  ASSERT_EQ(whole.size(), 24u);
  // 24 apps at 7 a batch make four replies of 7, 7, 7 and 3, so the last one is only partly
  // filled.
  SimPhone phone({"-generate", "24", "-batch", "7"});
  ASSERT_EQ(phone.failure(), "");
  Result<std::vector<App>> apps = Listing();
  ASSERT_TRUE(apps) << apps.error().chain_text();
  std::vector<std::vector<std::string>> batched;
  for (const App& a : *apps) batched.push_back(Row(a));
  EXPECT_EQ(batched, whole);
}

TEST(InstalledAppsTest, FaultsEndTheListing) {
  {
    SimPhone phone({"-browse-error"});
    ASSERT_EQ(phone.failure(), "");
    Result<std::vector<App>> apps = Listing();
    ASSERT_FALSE(apps);
    EXPECT_EQ(apps.error().text(), "Your iPhone could not list its installed apps.");
    // The cause is checked for null before it is read; it holds the phone's own answer, while the
    // outer text is the sentence for the user.
    ASSERT_NE(apps.error().cause(), nullptr);
    EXPECT_EQ(apps.error().cause()->text(), "installation proxy answered Status=Error Error=BrowseFailed");
  }
  struct Case {
    std::vector<std::string> args;
    const char* sentence;
  };
  const Case cases[] = {
      {{"-drop-after", "0"},
       "The connection to your iPhone was interrupted. Make sure it is still connected and "
       "unlocked, and then try again."},
      {{"-locked"}, "Your iPhone is locked. Unlock it, and then try again."},
  };
  for (const Case& c : cases) {
    SimPhone phone(c.args);
    ASSERT_EQ(phone.failure(), "");
    Result<std::vector<App>> apps = Listing();
    ASSERT_FALSE(apps) << c.args[0];
    EXPECT_EQ(server::Friendly(apps.error()), c.sentence) << c.args[0] << ": " << apps.error().chain_text();
  }
  // A phone that never ends its listing is given up on with the sentence
  // for a reply that cannot be read, rather than read until memory or
  // patience runs out.
  {
    // The flood is five times the 20000 replies named below, so it is the limit that stops the
    // listing and not the end of the phone's data.
    SimPhone flood({"-browse-flood", "100000"});
    ASSERT_EQ(flood.failure(), "");
    Result<std::vector<App>> apps = Listing();
    ASSERT_FALSE(apps);
    EXPECT_EQ(
        server::Friendly(apps.error()),
        "Something went wrong while talking to your iPhone. Make sure it is connected and unlocked, and "
        "then try again.");
    EXPECT_NE(apps.error().chain_text().find("20000 replies"), std::string::npos)
        << apps.error().chain_text();
  }
  std::chrono::milliseconds saved = ReplyTimeout();
  SetReplyTimeout(std::chrono::milliseconds(200));
  SimPhone slow({"-slow", "5000"});
  ASSERT_EQ(slow.failure(), "");
  Result<std::vector<App>> apps = Listing();
  // Put back before the result is checked: a failing ASSERT returns from the test at once, and the
  // timeout is shared by the whole process.
  SetReplyTimeout(saved);
  ASSERT_FALSE(apps);
  EXPECT_NE(apps.error().chain_text().find("timeout"), std::string::npos) << apps.error().chain_text();
}

}  // namespace
}  // namespace corvane::device
