// Runs the real corvane executable and checks what a user sees.
#include "cli/commands.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "cli/test_run.h"
#include "store/store.h"
#include "model/test_items.h"

namespace corvane::cli {
namespace {

using testing::Corvane;
using testing::Outcome;

// The program repeats this path in its first sentence, so the tests build the expected text from
// the same string they pass in.
std::string Demo() { return std::string(CORVANE_SOURCE_DIR) + "/examples/demo.plist"; }

TEST(ScanCommandTest, PrintsOneLinePerListOfTheFixture) {
  Outcome run = Corvane({"scan", "-fixture", Demo()});
  EXPECT_EQ(run.status, 0) << run.err;
  // Compares the whole output, padding included: the status column is 13 characters wide, so
  // "dock" is followed by nine spaces.
  EXPECT_EQ(run.out, "Loaded the test layout " + Demo() +
                         ". This is offline mode, so nothing will be written to an iPhone.\n"
                         "\n"
                         "  [ 0]   4 tiles  dock         \n"
                         "  [ 1]  11 tiles  page         \n"
                         "  [ 2]  10 tiles  page         \n"
                         "  [ 3]   9 tiles  page         \n");
  // Without -json the loading sentence belongs on standard output, so standard error stays empty.
  EXPECT_EQ(run.err, "");
}

// Covers both passes of ParseCommandLine, and both ways of giving a value: as the next word and
// after "=".
TEST(ScanCommandTest, FixtureFlagMayFollowTheCommandOrPrecedeIt) {
  EXPECT_EQ(Corvane({"-fixture", Demo(), "scan"}).out, Corvane({"scan", "-fixture=" + Demo()}).out);
}

// The load's error passes through RunScan to Fail, which gives status 1 and puts an empty line
// before the sentence.
TEST(ScanCommandTest, UnreadableFixtureFailsWithItsSentence) {
  Outcome run = Corvane({"scan", "-fixture", "/nonexistent/layout.plist"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "\nThat layout could not be opened. It may have been moved or deleted.\n");
}

// A script reads one document from standard output; the sentences a
// person reads go to standard error.
TEST(ScanCommandTest, JsonIsOneDocumentWithTheSentencesApart) {
  Outcome run = Corvane({"scan", "-json", "-fixture", Demo()});
  EXPECT_EQ(run.status, 0) << run.err;
  // With exceptions off, bad JSON gives a discarded value. The assertion after it then ends the
  // test with the raw output shown, before anything is indexed.
  nlohmann::json doc = nlohmann::json::parse(run.out, nullptr, false);
  ASSERT_FALSE(doc.is_discarded()) << run.out;
  ASSERT_EQ(doc["lists"].size(), 4u);
  EXPECT_EQ(doc["lists"][0]["status"], "dock");
  EXPECT_EQ(doc["lists"][0]["tiles"].size(), 4u);
  EXPECT_EQ(doc["lists"][1]["tiles"].size(), 11u);
  for (const nlohmann::json& list : doc["lists"]) {
    for (const nlohmann::json& tile : list["tiles"]) {
      EXPECT_TRUE(tile["name"].is_string() && !tile["name"].get<std::string>().empty()) << tile.dump();
      // Only apps must carry a bundle id, because ScanJSON leaves the key out for tiles without
      // one.
      if (tile["kind"] == "app") {
        EXPECT_TRUE(tile.contains("bundle")) << tile.dump();
      }
    }
  }
  EXPECT_TRUE(run.err.starts_with("Loaded the test layout ")) << run.err;
}

TEST(BackupsCommandTest, JsonListsEachBackupWithItsFileTimeAndNote) {
  // mkdtemp writes the finished name over the X characters, so this has to be a writable array and
  // not a pointer to a literal.
  char dir_template[] = "/tmp/corvane-home-XXXXXX";
  std::string home = mkdtemp(dir_template);
  // The program run below inherits this variable and so uses the same folder that the test fills
  // directly through its own Store.
  setenv("CORVANE_HOME", home.c_str(), 1);
  Outcome empty = Corvane({"backups", "-json"});
  EXPECT_EQ(empty.status, 0) << empty.err;
  EXPECT_EQ(empty.out, "{\"backups\":[]}\n");
  store::Store store(home);
  ASSERT_TRUE(store.SaveBackup({model::testing::List({})}, "pre-apply", "Test iPhone"));
  Outcome one = Corvane({"backups", "-json"});
  // The variable and the folder are cleared before the checks below, so a failed assertion there
  // leaves neither behind for later tests.
  unsetenv("CORVANE_HOME");
  std::filesystem::remove_all(home);
  nlohmann::json doc = nlohmann::json::parse(one.out, nullptr, false);
  ASSERT_FALSE(doc.is_discarded()) << one.out;
  ASSERT_EQ(doc["backups"].size(), 1u);
  EXPECT_TRUE(doc["backups"][0]["file"].get<std::string>().find("pre-apply") != std::string::npos);
  EXPECT_FALSE(doc["backups"][0]["when"].get<std::string>().empty());
  EXPECT_TRUE(doc["backups"][0]["note"].is_string());
}

// Calls ScanReport directly, which allows malformed layouts that the demo file does not hold.
TEST(ScanReportTest, CountsDictionariesAndMarksOddLists) {
  using model::testing::App;
  using model::testing::Dict;
  using model::testing::Folder;
  using model::testing::List;
  // The second list has four entries but counts 3: two apps and a folder. The app inside the
  // folder and the plain string add nothing.
  model::Layout layout = {List({App("d")}),
                          List({App("a"), App("b"), Folder("F", {List({App("c")})}), plist::Value("not an item")}),
                          List({}), plist::Value("not a list")};
  // Ten more lists make 14, so the last index is 13 and the two-digit column is tested as well.
  for (int i = 0; i < 10; ++i) layout.push_back(List({}));
  std::string report = ScanReport(layout);
  EXPECT_NE(report.find("  [ 0]   1 tiles  dock         \n"), std::string::npos);
  EXPECT_NE(report.find("  [ 1]   3 tiles  page         \n"), std::string::npos);
  EXPECT_NE(report.find("  [ 2]   0 tiles  empty page   \n"), std::string::npos);
  EXPECT_NE(report.find("  [ 3]   0 tiles  not a list   \n"), std::string::npos);
  EXPECT_NE(report.find("  [13]   0 tiles  empty page   \n"), std::string::npos);
}

// Each case compares only the start of each stream. An empty start matches whatever was printed,
// so such a case checks just the status and the other stream.
TEST(CommandLineExitTest, StatusesFollowWhatWentWrong) {
  struct Case {
    const char* label;
    std::vector<std::string> args;
    int status;
    std::string out_start, err_start;
  };
  // `backup` is absent because its table row keeps it out of the usage line.
  const std::string usage = "usage: corvane [gui|serve|scan|phones|backups|restore] [flags]\n";
  const std::string no_daemon =
      "\nCorvane could not reach the Apple service that talks to iPhones. Try unplugging your iPhone and plugging it "
      "back in.\n";
  // Nothing was started: the one sentence, and the status of a failure.
  const std::string no_window =
      CORVANE_HAS_WINDOW ? "\nCorvane cannot open its window because there is no display.\n"
                         : "\nThis copy of Corvane was built without its window, so use corvane serve to open the "
                           "editor in your browser.\n";
  // After a mistake the usage line is on standard output and the tables are on standard error;
  // when help is asked for, both are on standard output, hence the joined text in those cases.
  const Case cases[] = {
      {"unknown command", {"frobnicate"}, 2, usage, "commands:\n"},
      {"unknown flag", {"-frobnicate"}, 2, "", "flag provided but not defined: -frobnicate\n"},
      {"help", {"-h"}, 0, usage + "commands:\n", ""},
      {"help as a word", {"help"}, 0, usage + "commands:\n", ""},
      {"version", {"--version"}, 0, "corvane ", ""},
      {"version, one dash", {"-version"}, 0, "corvane ", ""},
      {"phones as JSON without a daemon", {"phones", "-json"}, 1, "", no_daemon},
      {"phones ignores a fixture", {"phones", "-fixture", Demo()}, 1, "", no_daemon},
      {"scan without a fixture", {"scan"}, 1, "Reading the phone\u2026\n", no_daemon},
      {"gui without a display", {"gui", "-fixture", Demo()}, 1, "", no_window},
  };
  // The children inherit this environment. With both variables unset, the gui case finds no
  // display even on a desktop machine.
  unsetenv("DISPLAY");
  unsetenv("WAYLAND_DISPLAY");
  // No usbmux daemon listens there.
  setenv("USBMUXD_SOCKET_ADDRESS", "UNIX:/nonexistent/corvane-test/usbmuxd", 1);
  for (const Case& c : cases) {
    Outcome run = Corvane(c.args);
    // Expectations rather than assertions, so one failing case does not hide the rest, and the
    // label tells which it was.
    EXPECT_EQ(run.status, c.status) << c.label;
    EXPECT_TRUE(run.out.starts_with(c.out_start)) << c.label << ": " << run.out;
    EXPECT_TRUE(run.err.starts_with(c.err_start)) << c.label << ": " << run.err;
  }
}

}  // namespace
}  // namespace corvane::cli
