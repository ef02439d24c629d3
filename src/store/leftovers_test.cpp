#include "store/leftovers.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <ctime>
#include <filesystem>
#include <set>
#include <string>

#include "store/store.h"
#include "store/test_folder.h"

namespace corvane::store {
namespace {

using testing::SampleLayout;
using testing::TempFolder;
using testing::TreeUnder;
using testing::WriteFile;

void Age(const std::string& path, std::time_t seconds) {
  struct timespec times[2];
  times[0].tv_sec = times[1].tv_sec = std::time(nullptr) - seconds;
  times[0].tv_nsec = times[1].tv_nsec = 0;
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

TEST(LeftoversTest, RemovesOnlyOurOldTemporariesAndLoneNamesWithoutFollowingLinks) {
  TempFolder dir;
  TempFolder outside;
  for (const char* folder : {"saved", "backups", "cache/icons"}) std::filesystem::create_directories(dir / folder);
  struct Case {
    std::string path;
    std::time_t age;
    bool removed;
  } cases[] = {
      {".corvane-tmp-aaaaaa", 120, true},
      {"saved/.corvane-tmp-bbbbbb", 120, true},
      {"backups/.corvane-tmp-cccccc", 120, true},
      {"cache/icons/.corvane-tmp-dddddd", 120, true},
      {"saved/Home.plist.name", 120, true},  // its layout never came
      // Another Corvane may be writing this one now.
      {".corvane-tmp-young1", 10, false},
      {"saved/Young.plist.name", 10, false},
      // Not ours, or not a leftover.
      {"saved/Work.plist", 120, false},
      {"saved/Work.plist.name", 120, false},
      {"prefs.json", 120, false},
      {"cache/.corvane-tmp-eeeeee", 120, true},
      {"cache/wallpaper.png", 120, false},
      {"backups/layout-1.plist.note", 120, false},
  };
  for (const Case& c : cases) {
    WriteFile(dir / c.path, "x");
    Age(dir / c.path, c.age);
  }
  // A link with our prefix is left, and so is what it points to; a folder
  // that is a link is not entered.
  WriteFile(outside / ".corvane-tmp-target", "x");
  Age(outside / ".corvane-tmp-target", 120);
  std::filesystem::create_symlink(outside / ".corvane-tmp-target", dir / "saved/.corvane-tmp-link");
  Age(dir / "saved/.corvane-tmp-link", 120);
  std::filesystem::remove_all(dir / "backups");
  std::filesystem::create_directory_symlink(outside.path(), dir / "backups");

  EXPECT_EQ(RemoveLeftovers(dir.path(), std::time(nullptr)), 5);
  for (const Case& c : cases) {
    if (c.path.starts_with("backups/")) continue;  // now the outside folder
    EXPECT_EQ(std::filesystem::exists(dir / c.path), !c.removed) << c.path;
  }
  EXPECT_TRUE(std::filesystem::is_symlink(dir / "saved/.corvane-tmp-link"));
  EXPECT_EQ(TreeUnder(outside.path()), (std::set<std::string>{".corvane-tmp-target"}));
  // A missing data folder is nothing to do.
  EXPECT_EQ(RemoveLeftovers(dir / "missing", std::time(nullptr)), 0);
}

// The layout is written after its name, so a failed or cut-off save never
// shows a layout without its name, and leaves no name behind either.
TEST(LeftoversTest, AFailedSaveLeavesNeitherTheLayoutNorItsName) {
  TempFolder dir;
  Store store(dir.path());
  {
    testing::ScopedFileSizeLimit limit(64);
    EXPECT_FALSE(store.SaveLayout(SampleLayout(), "Home"));
  }
  EXPECT_EQ(TreeUnder(dir / "saved"), std::set<std::string>{});
  ASSERT_TRUE(store.SaveLayout(SampleLayout(), "Home"));
  EXPECT_EQ(TreeUnder(dir / "saved"), (std::set<std::string>{"Home.plist", "Home.plist.name"}));
}

}  // namespace
}  // namespace corvane::store
