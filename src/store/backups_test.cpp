/*
 * Exercises the store's backup calls on a real temporary folder: saving a layout, listing what was
 * saved, turning a chosen name into a path, and loading from that path. The fixture pins the time
 * zone and gives the store a clock that reads now_, so the stamps in file names are fixed text
 * that tests can spell out. Tests save first, then compare the returned path, the listing or the
 * exact folder content. Refused names and failed saves are checked by the sentence the user would
 * see.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "model/compare.h"
#include "store/store.h"
#include "store/test_folder.h"

namespace corvane::store {
namespace {

using testing::ReadFile;
using testing::SampleLayout;
using testing::TempFolder;
using testing::TreeUnder;
using testing::WriteFile;

const std::string kWriteFailed =
    "Corvane could not save a backup of your layout. Please check that your Mac has free disk space, and "
    "then try again.";
const std::string kNotABackup = "That file is not one of Corvane's backups, so it cannot be opened.";
const std::string kMissing = "That backup could not be found. It may have been moved or deleted.";

class BackupTest : public ::testing::Test {
 protected:
  testing::ScopedTimeZone utc_{"UTC0"};
  TempFolder dir_;
  std::time_t now_ = testing::UTC(2024, 3, 9, 14, 5, 1);
  // The lambda reads now_ when it is called, so a test moves the store's clock by assigning now_.
  // Keep this member last: it is built from dir_ and refers to now_, and members are initialized
  // in declaration order.
  Store store_{dir_.path(), [this] { return now_; }};

  std::string Backups() const { return dir_ / "backups"; }
  // A failed save is recorded as a test failure and gives "", so the calling test still runs on.
  std::string Save(std::string_view note = "") {
    auto path = store_.SaveBackup(SampleLayout(), "pre-apply", note);
    EXPECT_TRUE(path) << path.error().chain_text();
    return path ? *path : "";
  }
  // Keeps the order of ListBackups, so comparing the result with a vector checks the order as well
  // as the names.
  std::vector<std::string> ListedFiles() const {
    std::vector<std::string> files;
    for (const Backup& b : store_.ListBackups()) files.push_back(b.file);
    return files;
  }
};

TEST_F(BackupTest, SaveWritesAStampedLayoutFileAndItsNote) {
  std::string path = Save("Anna's iPhone");
  EXPECT_EQ(path, Backups() + "/layout-20240309-140501-pre-apply.plist");
  auto layout = store_.LoadBackup(path);
  ASSERT_TRUE(layout) << layout.error().chain_text();
  EXPECT_TRUE(model::SameLayout(*layout, SampleLayout()));
  EXPECT_EQ(ReadFile(path + ".note"), "Anna's iPhone");

  // The file's time is made to differ from the stamp in its name, 09:07:03 against 14:05:01. The
  // check of `when` below therefore shows that the listing reports the modification time and does
  // not parse the name.
  testing::SetModTime(path, testing::UTC(2024, 3, 9, 9, 7, 3));
  auto list = store_.ListBackups();
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].file, "layout-20240309-140501-pre-apply.plist");
  EXPECT_EQ(list[0].path, path);
  EXPECT_EQ(list[0].when, "2024-03-09 09:07:03");
  EXPECT_EQ(list[0].size, static_cast<int64_t>(std::filesystem::file_size(path)));
  EXPECT_EQ(list[0].note, "Anna's iPhone");
}

TEST_F(BackupTest, EmptyNoteWritesNoSideFile) {
  std::string path = Save();
  // Comparing the whole tree rules out a temporary file left behind as well as an empty ".note".
  EXPECT_EQ(TreeUnder(Backups()), std::set<std::string>{"layout-20240309-140501-pre-apply.plist"});
  EXPECT_EQ(store_.ListBackups().at(0).note, "");
}

// The stamp has whole seconds; a second apply in the same second must not
// destroy the backup of the layout before the first.
TEST_F(BackupTest, SameSecondBackupsAreAllKeptAndListNewestFirst) {
  // Saves at 14:05:00 and 14:05:02 surround the three at 14:05:01, so the numbered names are also
  // tested against their neighbours in time.
  now_ = testing::UTC(2024, 3, 9, 14, 5, 0);
  Save("earlier second");
  now_ = testing::UTC(2024, 3, 9, 14, 5, 1);
  std::string first = Save("first");
  std::string second = Save("second");
  std::string third = Save("third");
  now_ = testing::UTC(2024, 3, 9, 14, 5, 2);
  Save("later second");

  EXPECT_EQ(first, Backups() + "/layout-20240309-140501-pre-apply.plist");
  // The first file has no number, so the second one is "-2".
  EXPECT_EQ(second, Backups() + "/layout-20240309-140501-pre-apply-2.plist");
  EXPECT_EQ(third, Backups() + "/layout-20240309-140501-pre-apply-3.plist");
  std::vector<std::string> notes;
  for (const Backup& b : store_.ListBackups()) notes.push_back(b.note);
  // Plain reverse name order would not give this result: '-' sorts before '.', so
  // "pre-apply.plist" would come ahead of "pre-apply-3.plist", and "first" would be listed before
  // "third".
  EXPECT_EQ(notes, (std::vector<std::string>{"later second", "third", "second", "first", "earlier second"}));
}

TEST_F(BackupTest, ListingTakesOnlyLayoutPlistFiles) {
  Save("note");
  // The name fits the pattern but belongs to a folder, so matching names alone would list one
  // entry too many.
  std::filesystem::create_directories(Backups() + "/layout-folder.plist");
  for (const char* name : {"notes.txt", "other.plist", "layout-x.plist.note", "layout-.txt", ".corvane-tmp-abc123"}) {
    WriteFile(Backups() + "/" + name, "x");
  }
  // Nothing stands between prefix and extension here, and the file is still listed.
  WriteFile(Backups() + "/layout-.plist", "x");
  EXPECT_EQ(ListedFiles(), (std::vector<std::string>{"layout-20240309-140501-pre-apply.plist", "layout-.plist"}));
}

TEST_F(BackupTest, MissingFolderListsAsEmpty) {
  Store store(dir_ / "no/such/root");
  EXPECT_TRUE(store.ListBackups().empty());
}

TEST_F(BackupTest, BackupPathAcceptsOnlyBarePlistNamesInTheFolder) {
  std::string saved = Save();
  // This name lacks the "layout-" prefix. The listing would skip it, yet BackupPath accepts it at
  // the end of this test.
  WriteFile(Backups() + "/other.plist", "x");
  // The file exists, so "../outside.plist" must be refused for its form and not because nothing is
  // there.
  WriteFile(dir_ / "outside.plist", "x");
  struct Case {
    std::string name;
    std::string sentence;
  };
  // The row with a NUL passes its length, 5 + 1 + 6 = 12, because a plain literal would end at
  // "other". The last row is well formed but names no file, so it gets the other sentence.
  const Case cases[] = {
      {"", "Please choose a backup to open."},
      {"sub/x.plist", kNotABackup},
      {"../outside.plist", kNotABackup},
      {"..", kNotABackup},
      {"x..plist", kNotABackup},
      {"notes.txt", kNotABackup},
      {"layout-20240309-140501-pre-apply", kNotABackup},
      {"layout-20240309-140501-pre-apply.plist.note", kNotABackup},
      {std::string("other\0.plist", 12), kNotABackup},
      {"layout-20990101-000000-pre-apply.plist", kMissing},
  };
  for (const Case& c : cases) {
    auto path = store_.BackupPath(c.name);
    ASSERT_FALSE(path) << c.name;
    EXPECT_EQ(path.error().text(), c.sentence) << c.name;
    EXPECT_EQ(path.error().kind(), ErrorKind::kStore) << c.name;
  }
  EXPECT_EQ(store_.BackupPath("layout-20240309-140501-pre-apply.plist").value(), saved);
  EXPECT_EQ(store_.BackupPath("other.plist").value(), Backups() + "/other.plist");
}

// Backups are opened like saved layouts: by name inside the opened folder,
// regular files only, never through a link; and only from that folder.
TEST_F(BackupTest, ALinkOrAFIFOInTheFolderIsNotRestored) {
  std::string real = Save();
  TempFolder outside;
  std::filesystem::copy_file(real, outside / "elsewhere.plist");
  // The link leads to an exact copy of a good backup, so being a link is what makes the load fail.
  std::filesystem::create_symlink(outside / "elsewhere.plist",
                                  Backups() + "/layout-20240309-140502-link.plist");
  // Nobody writes to this FIFO, so an ordinary blocking open for reading would hang the test.
  ASSERT_EQ(::mkfifo((Backups() + "/layout-20240309-140503-fifo.plist").c_str(), 0600), 0);
  for (const char* name : {"layout-20240309-140502-link.plist", "layout-20240309-140503-fifo.plist"}) {
    auto path = store_.BackupPath(name);
    // BackupPath accepts both names; the refusal comes from LoadBackup.
    ASSERT_TRUE(path) << name;
    auto layout = store_.LoadBackup(*path);
    ASSERT_FALSE(layout) << name;
    EXPECT_EQ(layout.error().text(), "That layout could not be opened. It may have been moved or deleted.")
        << name;
  }
  EXPECT_FALSE(store_.LoadBackup(outside / "elsewhere.plist")) << "a path outside backups/";
  EXPECT_TRUE(store_.LoadBackup(real));
}

TEST_F(BackupTest, UnwritableFolderGivesTheSentence) {
  // A regular file in the folder's place makes the save fail even for a user whom permission bits
  // would not stop.
  WriteFile(Backups(), "a file where the folder should be");
  auto path = store_.SaveBackup(SampleLayout(), "pre-apply", "note");
  ASSERT_FALSE(path);
  EXPECT_EQ(path.error().text(), kWriteFailed);
  EXPECT_NE(path.error().cause(), nullptr);
  // The failed save must leave neither a note nor a temporary file.
  EXPECT_EQ(TreeUnder(dir_.path()), std::set<std::string>{"backups"});
}

}  // namespace
}  // namespace corvane::store
