// `phones`, `backups`, `restore` and `backup` through the real executable,
// against the simulated iPhone, with a data folder of their own.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>

#include "cli/test_run.h"
#include "device/test_simphone.h"
#include "model/test_items.h"
#include "plist/xml_writer.h"
#include "server/studio.h"
#include "store/store.h"
#include "store/test_folder.h"

namespace corvane::cli {
namespace {

using device::testing::SimPhone;
using testing::Corvane;
using testing::Outcome;

// Points HOME at a fresh folder for the commands run meanwhile.
class TempHome {
 public:
  TempHome() {
    const char* home = std::getenv("HOME");
    saved_ = home == nullptr ? "" : home;
    setenv("HOME", folder_.path().c_str(), 1);
  }
  ~TempHome() { setenv("HOME", saved_.c_str(), 1); }
  store::Store Store() const { return store::Store(folder_.path() + "/.corvane"); }

 private:
  store::testing::TempFolder folder_;
  std::string saved_;
};

// The sentence a session answers for restoring `file`.
std::string RestoreError(const std::string& file) {
  auto studio = server::Studio::New(std::make_shared<store::Store>("/nonexistent/corvane-test"));
  return studio ? (*studio)->Restore(file).value("error", std::string("?")) : "?";
}

TEST(PhoneCommandsTest, PhonesListsEveryAttachedPhone) {
  SimPhone phone({"-device", "usb:00008030-0000000000000001", "-device", "network:00008030-0000000000000002:locked"});
  ASSERT_EQ(phone.failure(), "");
  Outcome run = Corvane({"phones"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("  00008030-0000000000000001  [over USB]\n"), std::string::npos) << run.out;
  // The locked phone cannot say who it is, but it is listed.
  EXPECT_NE(run.out.find("  iPhone  iOS   00008030-0000000000000002  [over ]\n"), std::string::npos)
      << run.out;
}

TEST(PhoneCommandsTest, NoPhoneIsExplainedAndNotAFailure) {
  SimPhone phone({"-no-devices"});
  ASSERT_EQ(phone.failure(), "");
  Outcome run = Corvane({"phones"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out,
            "No iPhone found. Connect it with a cable, unlock it, and tap Trust.\n"
            "An iPhone paired with Xcode over Wi-Fi does not appear here, because Corvane cannot use that kind of "
            "connection. To connect without a cable, turn on Wi-Fi syncing for your iPhone in the Finder.\n");
}

TEST(PhoneCommandsTest, BackupsAndRestore) {
  TempHome home;
  SimPhone phone({});
  ASSERT_EQ(phone.failure(), "");

  Outcome run = Corvane({"backups"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, "");
  run = Corvane({"restore"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "\nNo backups were found.\n");

  using model::testing::App;
  using model::testing::List;
  ASSERT_TRUE(home.Store().SaveBackup({List({App("com.example.a")})}, "older", ""));
  ASSERT_TRUE(home.Store().SaveBackup({List({App("com.example.b")})}, "newer", ""));
  std::string newest_file = home.Store().ListBackups().front().file;

  run = Corvane({"backups"});
  EXPECT_EQ(run.status, 0);
  EXPECT_NE(run.out.find("  " + newest_file + "\n"), std::string::npos) << run.out;
  EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), 2);

  run = Corvane({"restore"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(run.out.starts_with("Staging the most recent backup: " + newest_file + "\nReading the phone\u2026\n"))
      << run.out;
  EXPECT_NE(run.out.find("Read the Home Screen layout from "), std::string::npos);
  // The backup is staged in this process only; the restore's own answer
  // ends the output.
  EXPECT_FALSE(run.out.ends_with("\n\n"));

  run = Corvane({"restore", "layout-nope.plist"});
  EXPECT_EQ(run.status, 0);
  EXPECT_TRUE(run.out.ends_with("\n" + RestoreError("layout-nope.plist") + "\n")) << run.out;

  run = Corvane({"backup"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(run.out.ends_with("A backup snapshot is saved automatically the next time you apply changes.\n"));
  EXPECT_EQ(home.Store().ListBackups().size(), 2u);
}

// `restore -last-apply` finds the backup of the last apply to this phone
// in the data folder, so it works from a later run; with -apply it writes
// it as the editor's Apply would, and says how closely the phone followed.
TEST(PhoneCommandsTest, RestoreLastApplyPutsThePhoneBack) {
  TempHome home;
  setenv("CORVANE_SETTLE_MS", "50", 1);
  using model::testing::App;
  using model::testing::List;
  const model::Layout original = {List({App("com.example.a")}), List({App("com.example.b"), App("com.example.c")}),
                                   List({App("com.example.d")})};
  const char* phone_json = R"({"name": "Test Phone", "ios": "17.5", "udid": "00008030-0000000000000042",
    "apps": [{"bundle": "com.example.a", "type": "User"}, {"bundle": "com.example.b", "type": "User"},
             {"bundle": "com.example.c", "type": "User"}, {"bundle": "com.example.d", "type": "User"}]})";
  SimPhone phone({"-rearrange-writes", "-keep-writes"},
                 {{"phone.json", phone_json}, {"layout.plist", plist::WriteXML(plist::Value(plist::Array(original)))}});
  ASSERT_EQ(phone.failure(), "");
  const std::string before = phone.DumpLayout();

  Outcome run = Corvane({"restore", "-last-apply"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "\nCorvane has not applied a layout to this iPhone yet, so there is nothing to put back.\n");

  {
    // An apply the phone did not follow: it drops the empty page.
    auto studio = server::Studio::New(std::make_shared<store::Store>(home.Store().Root()));
    ASSERT_TRUE(studio);
    (*studio)->SetApplyTiming({std::chrono::milliseconds(400), 1, std::chrono::milliseconds(50),
                               std::chrono::milliseconds(50)});
    ASSERT_TRUE((*studio)->LoadDevice("", false, nullptr));
    (*studio)->WithState([](server::SessionState& s) {
      s.working[1].array()->push_back(s.working[2].array()->front());
      s.working[2].array()->clear();
    });
    ASSERT_EQ((*studio)->Apply({})["confidence"], "partial");
  }
  const std::string after_apply = phone.DumpLayout();
  ASSERT_NE(after_apply, before);

  run = Corvane({"restore", "-last-apply"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("Putting back what your iPhone had before the last apply: layout-"), std::string::npos)
      << run.out;
  EXPECT_TRUE(run.out.ends_with("\nNothing was written to your iPhone. Add -apply to put this layout back on it.\n"))
      << run.out;
  EXPECT_EQ(phone.DumpLayout(), after_apply);

  run = Corvane({"restore", "-last-apply", "-apply"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("\nPages that will change: 1, 2.\n"), std::string::npos) << run.out;
  EXPECT_TRUE(run.out.ends_with("\nYour iPhone has its earlier layout back. Corvane read it back, and it matches "
                                "what your iPhone had before the last apply exactly.\n"))
      << run.out;
  EXPECT_EQ(phone.DumpLayout(), before);
  EXPECT_EQ(home.Store().ListBackups().size(), 2u);

  run = Corvane({"restore", "-last-apply", "layout-x.plist"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "\nName a backup or use -last-apply, not both.\n");
  unsetenv("CORVANE_SETTLE_MS");
}

// A name from the phone or the disk may hold a line break or a terminal
// command; printed raw, it forges output lines or drives the terminal.
TEST(PhoneCommandsTest, NamesArePrintedWithControlCharactersEscaped) {
  TempHome home;
  std::string demo = testing::Slurp(std::string(CORVANE_SOURCE_DIR) + "/examples/demo-phone/phone.json");
  nlohmann::json profile = nlohmann::json::parse(demo);
  // The phone's plists carry no C0 control but a line break (the simulated
  // phone's XML cannot), so the terminal command here is the C1 one.
  profile["name"] =
      "Evil\n  Forged  iOS 1  x  [over USB]\xC2\x9B"
      "2J";
  SimPhone phone({}, {{"phone.json", profile.dump()},
                      {"layout.plist", testing::Slurp(std::string(CORVANE_SOURCE_DIR) +
                                                      "/examples/demo-phone/layout.plist")}});
  ASSERT_EQ(phone.failure(), "");
  const std::string shown = "Evil\\n  Forged  iOS 1  x  [over USB]\\u009b2J";

  Outcome phones = Corvane({"phones"});
  EXPECT_EQ(phones.status, 0) << phones.err;
  EXPECT_EQ(std::count(phones.out.begin(), phones.out.end(), '\n'), 1) << phones.out;
  EXPECT_TRUE(phones.out.starts_with("  " + shown + "  iOS ")) << phones.out;

  Outcome scan = Corvane({"scan"});
  EXPECT_EQ(scan.status, 0) << scan.err;
  EXPECT_NE(scan.out.find("Read the Home Screen layout from " + shown + " (iOS "), std::string::npos)
      << scan.out;

  std::filesystem::create_directories(home.Store().BackupsFolder());
  store::testing::WriteFile(home.Store().BackupsFolder() + "/layout-1\x1b[2J\nx.plist", "");
  Outcome backups = Corvane({"backups"});
  EXPECT_NE(backups.out.find("  layout-1\\x1b[2J\\nx.plist\n"), std::string::npos) << backups.out;

  for (const Outcome* run : {&phones, &scan, &backups}) {
    EXPECT_EQ(run->out.find('\x1b'), std::string::npos);
    EXPECT_EQ(run->out.find("\xC2\x9B"), std::string::npos);
  }
}

}  // namespace
}  // namespace corvane::cli
