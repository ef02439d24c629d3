/*
 * Runs the saved layouts through their whole life on a real folder: choosing a file name, saving,
 * listing, loading and deleting. A saved layout is a pair, the .plist and a .name file with the
 * name as typed, so many checks compare the folder's full contents to catch half a pair or a stray
 * temporary file. The path tests plant files and links that would give a visible result if a check
 * let them through. The fixture supplies a fresh folder and a Store over it for each test.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "model/compare.h"
#include "model/layout_file.h"
#include "store/files.h"
#include "store/store.h"
#include "store/test_folder.h"

namespace corvane::store {
namespace {

using testing::FinishesInTime;
using testing::ReadFile;
using testing::SampleLayout;
using testing::TempFolder;
using testing::TreeUnder;
using testing::WriteFile;

// These sentences repeat the ones in saved.cpp, whose constants are local to that file; a change
// of wording there has to be made here too.
const std::string kWriteFailed =
    "Corvane could not save this layout. Please check that your Mac has free disk space, and then try "
    "again.";
const std::string kNotSaved = "That file is not one of your saved layouts, so it was not deleted.";

TEST(SavedLayoutTest, SafeFileName) {
  struct Case {
    std::string name;
    std::string want;
  };
  // Spaces, hyphens and underscores become hyphens and other characters vanish, so "Work & Play"
  // loses its "&" and keeps two hyphens. Trimming comes before the cut to 48: 47 letters plus " b"
  // make 49 characters, and the cut leaves a hyphen at the end. A name with nothing left becomes
  // "layout".
  const Case cases[] = {
      {"My Home Screen!", "My-Home-Screen"},
      {"a__b", "a--b"},
      {"-a-", "a"},
      {"   ", "layout"},
      {"\xC3\xA9t\xC3\xA9", "t"},
      {"\xC3\xA9\xC3\xA8", "layout"},
      {"", "layout"},
      {"Work & Play", "Work--Play"},
      {"../../etc/passwd", "etcpasswd"},
      {std::string(60, 'a'), std::string(48, 'a')},
      {std::string(47, 'a') + " b", std::string(47, 'a') + "-"},
  };
  for (const Case& c : cases) EXPECT_EQ(safeFileName(c.name), c.want) << c.name;
}

class SavedTest : public ::testing::Test {
 protected:
  // Declared before store_, which is built from its path; members are made in this order and
  // destroyed in reverse, so the folder outlives the store.
  TempFolder dir_;
  Store store_{dir_.path()};

  // With no argument this is the folder itself, without a trailing slash.
  std::string InSaved(const std::string& rel = "") const {
    return rel.empty() ? dir_ / "saved" : dir_ / ("saved/" + rel);
  }
  std::string Save(std::string_view name) {
    auto path = store_.SaveLayout(SampleLayout(), name);
    // EXPECT and not ASSERT, because a fatal assertion returns without a value and this method
    // returns a string. After a failure the caller goes on with an empty path.
    EXPECT_TRUE(path) << path.error().chain_text();
    return path ? *path : "";
  }
};

// The first save takes the bare name and the next ones count from 2. The number appears only in
// the file name: the listing reads the .name files, so the three entries are all called "Home".
TEST_F(SavedTest, SavesOfOneNameAreNumberedAndListUnderThatName) {
  EXPECT_EQ(Save("Home"), InSaved("Home.plist"));
  EXPECT_EQ(Save("Home"), InSaved("Home-2.plist"));
  EXPECT_EQ(Save("Home"), InSaved("Home-3.plist"));
  EXPECT_EQ(TreeUnder(InSaved()), (std::set<std::string>{"Home.plist", "Home.plist.name", "Home-2.plist",
                                                        "Home-2.plist.name", "Home-3.plist", "Home-3.plist.name"}));
  EXPECT_EQ(ReadFile(InSaved("Home-2.plist.name")), "Home");
  auto layout = store_.LoadSaved(InSaved("Home-3.plist"));
  ASSERT_TRUE(layout);
  EXPECT_TRUE(model::SameLayout(*layout, SampleLayout()));

  // Collected in a set, as the order of saves made this close together depends on their
  // modification times, which this test does not set.
  std::set<std::string> files;
  for (const auto& s : store_.ListSaved()) {
    EXPECT_EQ(s.name, "Home") << s.file;
    EXPECT_EQ(s.path, InSaved(s.file));
    EXPECT_EQ(s.size, static_cast<int64_t>(std::filesystem::file_size(s.path)));
    files.insert(s.file);
  }
  EXPECT_EQ(files, (std::set<std::string>{"Home.plist", "Home-2.plist", "Home-3.plist"}));
}

TEST_F(SavedTest, ListIsNewestMinuteFirstWithTheNameAsTyped) {
  // The listing shows local time, so the zone is fixed to make the expected hours hold on any
  // machine.
  testing::ScopedTimeZone utc("UTC0");
  // The file name becomes "Work--Play": the "&" and the bytes of the symbol are dropped, and the
  // hyphen left by the last space is trimmed. The .name file keeps the typed text.
  std::string morning = Save("Work & Play \xE2\x9C\xA8");
  std::string noon = Save("Noon");
  std::string eleven = Save("Eleven");
  WriteFile(InSaved("notes.txt"), "x");
  // It has the right ending but is not a regular file, so the listing must skip it; notes.txt
  // above fails on the ending.
  std::filesystem::create_directory(InSaved("folder.plist"));
  testing::SetModTime(morning, testing::UTC(2024, 3, 9, 10, 0, 59));
  testing::SetModTime(noon, testing::UTC(2024, 3, 9, 12, 0, 0));
  testing::SetModTime(eleven, testing::UTC(2024, 3, 9, 11, 30, 0));
  // Removed only after the save, to reach the fallback in ListSaved: "Eleven.plist" without its
  // ending gives "Eleven".
  std::filesystem::remove(eleven + ".name");

  auto list = store_.ListSaved();
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].name, "Noon");
  EXPECT_EQ(list[0].when, "2024-03-09 12:00");
  EXPECT_EQ(list[1].name, "Eleven");  // side file gone: the file name stands in
  EXPECT_EQ(list[2].name, "Work & Play \xE2\x9C\xA8");
  EXPECT_EQ(list[2].file, "Work--Play.plist");
  // The modification time was 10:00:59; the seconds are cut off, not rounded up.
  EXPECT_EQ(list[2].when, "2024-03-09 10:00");
}

TEST_F(SavedTest, IsSavedComparesTheCanonicalPath) {
  struct Case {
    std::string path;
    bool want;
  };
  // The check works on the text of the path, so "saved/sub/../Home.plist" passes though no sub
  // exists, while "saved/../Home.plist" cleans to a file in the root and fails. The last case ends
  // in ".plist" as a string, but a system call would stop at the NUL and see "Home".
  const Case cases[] = {
      {InSaved("Home.plist"), true},
      {dir_ / "saved//./Home.plist", true},
      {dir_ / "saved/sub/../Home.plist", true},
      {InSaved("Home.PLIST"), false},
      {InSaved("Home.plist.name"), false},
      {InSaved("sub/Home.plist"), false},
      {dir_ / "saved/../Home.plist", false},
      {dir_ / "backups/Home.plist", false},
      {InSaved(), false},
      {"saved/Home.plist", false},
      {"", false},
      {InSaved("Home") + std::string(1, '\0') + ".plist", false},
  };
  for (const Case& c : cases) EXPECT_EQ(store_.IsSaved(c.path), c.want) << c.path;
}

TEST_F(SavedTest, DeleteRemovesTheLayoutAndItsSideFileOnce) {
  Save("Home");
  std::string two = Save("Home");
  Save("Home");
  // The dot element shows that deletion works on the cleaned path. The middle one of three goes,
  // so the count below also shows that its neighbours stay.
  ASSERT_TRUE(store_.DeleteSaved(dir_ / "saved/./Home-2.plist"));
  EXPECT_FALSE(std::filesystem::exists(two));
  EXPECT_FALSE(std::filesystem::exists(two + ".name"));
  EXPECT_EQ(store_.ListSaved().size(), 2u);

  // The path still passes IsSaved, which does not look at the disk; it is the ENOENT from unlinkat
  // that selects this sentence.
  auto again = store_.DeleteSaved(two);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().text(), "That saved layout has already been deleted.");
}

TEST_F(SavedTest, DeleteRefusesPathsOutsideTheSavedFolder) {
  Save("Home");
  std::filesystem::create_directories(dir_ / "backups");
  // Real files stand at the paths to be refused, so a deletion that got through would show up as a
  // missing file below.
  for (const char* rel : {"backups/Home.plist", "Home.plist", "prefs.json"}) WriteFile(dir_ / rel, "keep");
  const std::string refused[] = {
      dir_ / "backups/Home.plist",
      dir_ / "saved/../Home.plist",
      dir_ / "saved/../prefs.json",
      InSaved("Home.plist.name"),
      InSaved(),
  };
  for (const std::string& path : refused) {
    auto deleted = store_.DeleteSaved(path);
    ASSERT_FALSE(deleted) << path;
    EXPECT_EQ(deleted.error().text(), kNotSaved) << path;
  }
  for (const char* rel : {"backups/Home.plist", "Home.plist", "prefs.json", "saved/Home.plist",
                          "saved/Home.plist.name"}) {
    EXPECT_TRUE(std::filesystem::exists(dir_ / rel)) << rel;
  }
}

TEST_F(SavedTest, DeleteThatCannotRemoveSaysSo) {
  // A directory passes IsSaved by its name, but unlinkat without AT_REMOVEDIR refuses it. The
  // error is not ENOENT, so the general sentence is used.
  std::filesystem::create_directories(InSaved("stuck.plist"));
  auto deleted = store_.DeleteSaved(InSaved("stuck.plist"));
  ASSERT_FALSE(deleted);
  EXPECT_EQ(deleted.error().text(), "That saved layout could not be deleted. Please try again.");
}

// SaveLayout holds save_mu_ from the search for a free name until the layout is written. Without
// that, two threads could both find the same number free, and one would overwrite the other.
TEST_F(SavedTest, ConcurrentSavesOfOneNameGetDistinctFiles) {
  constexpr int kThreads = 8, kEach = 5;
  std::vector<std::vector<std::string>> paths(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        auto path = store_.SaveLayout(SampleLayout(), "Home");
        // Each thread appends only to its own list, and the outer vector has its full size from
        // the start, so no lock is needed.
        paths[t].push_back(path ? *path : "failed: " + path.error().chain_text());
      }
    });
  }
  for (auto& t : threads) t.join();
  std::set<std::string> distinct;
  for (const auto& list : paths) distinct.insert(list.begin(), list.end());
  EXPECT_EQ(distinct.size(), static_cast<size_t>(kThreads * kEach));
  EXPECT_TRUE(distinct.contains(InSaved("Home.plist")));
  // 8 times 5 makes 40 saves; the first has no number and the second is 2, so with no gaps the
  // last is Home-40.
  EXPECT_TRUE(distinct.contains(InSaved("Home-40.plist")));
  EXPECT_EQ(store_.ListSaved().size(), static_cast<size_t>(kThreads * kEach));
}

// The name goes first, so a name that cannot be written saves nothing: no
// layout is ever listed without its name.
TEST_F(SavedTest, FailedNameFileSavesNothingAndReportsTheFailure) {
  // A directory in the place of the name file makes that write fail, while Home.plist itself is
  // still free and so is the path chosen.
  std::filesystem::create_directories(InSaved("Home.plist.name"));
  auto path = store_.SaveLayout(SampleLayout(), "Home");
  ASSERT_FALSE(path);
  EXPECT_EQ(path.error().text(), kWriteFailed);
  EXPECT_EQ(TreeUnder(InSaved()), (std::set<std::string>{"Home.plist.name"}));
  EXPECT_TRUE(store_.ListSaved().empty());
}

// The folder being a file makes every candidate's stat fail with ENOTDIR:
// the free-name search has to give up rather than loop.
TEST_F(SavedTest, UnwritableFolderEndsTheSearchWithTheSentence) {
  WriteFile(InSaved(), "a file where the folder should be");
  auto path = store_.SaveLayout(SampleLayout(), "Home");
  ASSERT_FALSE(path);
  EXPECT_EQ(path.error().text(), kWriteFailed);
  EXPECT_EQ(TreeUnder(dir_.path()), std::set<std::string>{"saved"});
}

// The same sentence serves a path refused by IsSaved and a file that cannot be opened, so the
// table below needs only one text.
const std::string kCannotOpen = "That layout could not be opened. It may have been moved or deleted.";

// The path is checked in canonical form; opening it as given would follow
// "link/.." wherever the link points.
TEST_F(SavedTest, LoadSavedReadsOnlyARegularFileDirectlyInTheSavedFolder) {
  namespace fs = std::filesystem;
  std::string home = Save("Home");
  TempFolder outside;
  fs::create_directories(outside / "sub");
  // A layout that would open, were it reached.
  WriteFile(outside / "x.plist", model::EncodeLayout(SampleLayout()));
  // The system resolves "link/.." to the parent of sub, which is outside, where x.plist lies.
  // CleanPath instead drops "link/.." as text and gives saved/x.plist, which does not exist, so
  // the load fails.
  fs::create_symlink(outside / "sub", InSaved("link"));
  fs::create_symlink(outside / "x.plist", InSaved("evil.plist"));
  ASSERT_EQ(::mkfifo(InSaved("fifo.plist").c_str(), 0600), 0);
  ASSERT_TRUE(fs::exists(InSaved("link/../x.plist"))) << "the escape is real";

  struct Case {
    const char* label;
    std::string path;
    bool opens;
  };
  const Case cases[] = {
      {"a saved layout", home, true},
      {"by a path with dot elements", dir_ / "saved/./sub/../Home.plist", true},
      {"out through a link and back up", InSaved("link/../x.plist"), false},
      {"a link in the folder", InSaved("evil.plist"), false},
      {"a FIFO", InSaved("fifo.plist"), false},
      {"outside the folder", outside / "x.plist", false},
  };
  for (const Case& c : cases) {
    std::optional<Result<model::Layout>> layout;
    // A plain blocking open of a FIFO waits for a writer, and none comes here, so the load runs
    // under a time limit instead of hanging the test.
    EXPECT_TRUE(FinishesInTime([&] { layout = store_.LoadSaved(c.path); }, InSaved("fifo.plist"))) << c.label;
    // This asks only whether the optional was filled, that is, whether the load returned; the next
    // check asks whether it succeeded.
    ASSERT_TRUE(layout) << c.label;
    EXPECT_EQ(layout->has_value(), c.opens) << c.label;
    if (c.opens) {
      EXPECT_TRUE(model::SameLayout(**layout, SampleLayout())) << c.label;
    } else {
      EXPECT_EQ(layout->error().text(), kCannotOpen) << c.label;
    }
  }
}

TEST_F(SavedTest, ADataFolderReachedThroughALinkStillWorks) {
  TempFolder elsewhere;
  std::string linked = elsewhere / "home-link";
  std::filesystem::create_symlink(dir_.path(), linked);
  Store store(linked);
  auto path = store.SaveLayout(SampleLayout(), "Home");
  ASSERT_TRUE(path) << path.error().chain_text();
  // The returned path keeps the link's spelling. IsSaved compares text with the store's own root,
  // so a resolved path would be refused by LoadSaved and DeleteSaved below.
  EXPECT_EQ(*path, linked + "/saved/Home.plist");
  auto layout = store.LoadSaved(*path);
  ASSERT_TRUE(layout) << layout.error().chain_text();
  EXPECT_TRUE(model::SameLayout(*layout, SampleLayout()));
  ASSERT_EQ(store.ListSaved().size(), 1u);
  EXPECT_EQ(store.ListSaved()[0].name, "Home");
  EXPECT_TRUE(store.DeleteSaved(*path));
  EXPECT_TRUE(store.ListSaved().empty());
}

TEST_F(SavedTest, SideFilesOverTheirCapAreTreatedAsDamaged) {
  std::string path = Save("Home");
  // One byte over the cap and the name is not used at all, not even shortened; ListSaved falls
  // back to the file name without its ending.
  WriteFile(path + ".name", std::string(kMaxSideFileBytes + 1, 'n'));
  ASSERT_EQ(store_.ListSaved().size(), 1u);
  EXPECT_EQ(store_.ListSaved()[0].name, "Home") << "the file name stands in";
  WriteFile(path + ".name", std::string(kMaxSideFileBytes, 'n'));
  EXPECT_EQ(store_.ListSaved()[0].name.size(), kMaxSideFileBytes) << "at the cap it is still read";

  auto backup = store_.SaveBackup(SampleLayout(), "pre-apply", "iPhone");
  ASSERT_TRUE(backup);
  WriteFile(*backup + ".note", std::string(kMaxSideFileBytes + 1, 'n'));
  ASSERT_EQ(store_.ListBackups().size(), 1u);
  // A backup's note has nothing to stand in for it, so it is empty, and the backup is still
  // listed.
  EXPECT_EQ(store_.ListBackups()[0].note, "");
}

}  // namespace
}  // namespace corvane::store
