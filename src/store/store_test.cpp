/*
 * Runs Store against temporary folders to pin down where the root comes from, when folders appear,
 * which modes they get and which bundle ids may name a cache file. Some tests change the umask or
 * environment variables, which belong to the whole process, so they would disturb tests running
 * beside them in the same process.
 */
#include "store/store.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <string>

#include "store/test_folder.h"

namespace corvane::store {
namespace {

using testing::ModeOf;
using testing::ReadFile;
using testing::SampleLayout;
using testing::TempFolder;
using testing::TreeUnder;
using testing::WriteFile;

// Relies on CORVANE_HOME being unset at the start, because DefaultRoot looks there before HOME.
TEST(StoreTest, DefaultRootIsInTheHomeFolder) {
  std::optional<std::string> old;
  // Copied into a string because setenv may invalidate the pointer getenv returned; the optional
  // keeps an unset HOME apart from an empty one.
  if (const char* home = std::getenv("HOME")) old = home;
  ::setenv("HOME", "/home/anna", 1);
  std::string root = Store::DefaultRoot();
  old ? ::setenv("HOME", old->c_str(), 1) : ::unsetenv("HOME");
  EXPECT_EQ(root, "/home/anna/.corvane");
  // Constructing a Store creates nothing, so this path need not exist.
  EXPECT_EQ(Store(root).Root(), "/home/anna/.corvane");

  ::setenv("CORVANE_HOME", "/srv/demo-data", 1);
  root = Store::DefaultRoot();
  ::setenv("CORVANE_HOME", "", 1);
  std::string empty_means_unset = Store::DefaultRoot();
  ::unsetenv("CORVANE_HOME");
  EXPECT_EQ(root, "/srv/demo-data");
  // The variable is gone by now, so this call falls back to the real home folder, and the empty
  // value must have led to the same place.
  EXPECT_EQ(empty_means_unset, Store::DefaultRoot());
}

TEST(StoreTest, WithNoDataFolderListsAreEmptyAndTheFirstSaveMakesTheFolders) {
  TempFolder dir;
  std::string root = dir / "home/.corvane";
  Store store(root);
  EXPECT_TRUE(store.ListBackups().empty());
  EXPECT_TRUE(store.ListSaved().empty());
  EXPECT_EQ(store.LoadPrefs(), Prefs{});

  // Clears whatever the calls above may have left, so that SaveLayout has to build home/,
  // .corvane/ and saved/ from nothing.
  std::filesystem::remove_all(dir / "home");
  mode_t old_umask = ::umask(077);
  auto path = store.SaveLayout(SampleLayout(), "Home");
  ::umask(old_umask);
  ASSERT_TRUE(path) << path.error().chain_text();
  EXPECT_EQ(*path, root + "/saved/Home.plist");
  EXPECT_EQ(ModeOf(root), 0700);
  EXPECT_EQ(ModeOf(root + "/saved"), 0700);
  EXPECT_EQ(ModeOf(*path), 0600);
}

// Backups, saved layouts, preferences and the image cache hold the user's
// app list and the phone's name: nobody else may read them, whatever the
// umask.
TEST(StoreTest, EveryFolderAndFileItWritesIsPrivate) {
  TempFolder dir;
  std::string root = dir / "data";
  Store store(root);
  // A mask of 0 strips no bits, so the modes seen below are the ones the store itself asked for.
  // Under 077 a file requested as 0666 would come out as 0600 and hide a mistake.
  mode_t old_umask = ::umask(0);
  ASSERT_TRUE(store.SaveBackup(SampleLayout(), "apply", "before the apply"));
  ASSERT_TRUE(store.SaveLayout(SampleLayout(), "Home"));
  ASSERT_TRUE(store.SavePrefs(true, {{"theme", "dark"}}, {}));
  ASSERT_TRUE(store.WriteIcon("com.example.app", "\x89PNG"));
  ASSERT_TRUE(store.WriteWallpaper("\x89PNG"));
  ::umask(old_umask);
  size_t seen = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    ++seen;
    EXPECT_EQ(ModeOf(entry.path()), entry.is_directory() ? 0700 : 0600) << entry.path();
  }
  // The iterator lists what is below the root but not the root, which therefore gets its own
  // check.
  EXPECT_EQ(ModeOf(root), 0700);
  // Four folders and seven files make 11. Without the count, the loop above would also pass on a
  // folder where little had been written.
  EXPECT_GE(seen, 11u) << "backups/ with a layout and a note, saved/ with a layout and a name, prefs.json, "
                          "cache/ with the wallpaper, and cache/icons/ with an icon";
}

// A data folder made by an earlier version was readable by others; its
// entries are tightened at start, and a link there is neither followed nor
// changed.
TEST(StoreTest, TightenMakesAnOlderDataFolderPrivateFollowingNoLink) {
  TempFolder dir;
  TempFolder outside;
  std::string root = dir / "data";
  // The root comes first so that its own chmod is covered too; the explicit chmod makes the
  // starting modes independent of the umask.
  for (const char* folder : {"", "/backups", "/saved", "/cache", "/cache/icons"}) {
    std::filesystem::create_directories(root + folder);
    ::chmod((root + folder).c_str(), 0755);
  }
  for (const char* file : {"/prefs.json", "/backups/layout-1.plist", "/saved/Home.plist",
                           "/cache/wallpaper.png", "/cache/icons/a.png"}) {
    WriteFile(root + file, "x");
    ::chmod((root + file).c_str(), 0644);
  }
  WriteFile(outside / "target", "x");
  ::chmod((outside / "target").c_str(), 0644);
  ::chmod(outside.path().c_str(), 0755);
  // One link to a file and one to a folder, both placed in folders that Tighten works through.
  std::filesystem::create_symlink(outside / "target", root + "/saved/link.plist");
  std::filesystem::create_directory_symlink(outside.path(), root + "/cache/elsewhere");

  Store(root).Tighten();
  for (const char* folder : {"", "/backups", "/saved", "/cache", "/cache/icons"}) {
    EXPECT_EQ(ModeOf(root + folder), 0700) << folder;
  }
  for (const char* file : {"/prefs.json", "/backups/layout-1.plist", "/saved/Home.plist",
                           "/cache/wallpaper.png", "/cache/icons/a.png"}) {
    EXPECT_EQ(ModeOf(root + file), 0600) << file;
  }
  // A plain chmod on the link's path would follow it and leave the target at 0600.
  EXPECT_EQ(ModeOf(outside / "target"), 0644);
  EXPECT_EQ(ModeOf(outside.path()), 0755);
}

TEST(IconTest, IconsAndWallpaperLiveInTheCache) {
  TempFolder dir;
  Store store(dir.path());
  EXPECT_EQ(store.IconPath("com.example.app"), dir / "cache/icons/com.example.app.png");
  // Asked before any write, so this also covers a cache that holds no icon yet.
  EXPECT_FALSE(store.HasIcon("com.example.app"));
  ASSERT_TRUE(store.WriteIcon("com.example.app", "\x89PNG"));
  EXPECT_TRUE(store.HasIcon("com.example.app"));
  EXPECT_EQ(ReadFile(dir / "cache/icons/com.example.app.png"), "\x89PNG");

  // An empty file is a failed fetch, not an icon.
  ASSERT_TRUE(store.WriteIcon("com.example.empty", ""));
  EXPECT_FALSE(store.HasIcon("com.example.empty"));

  EXPECT_EQ(store.WallpaperPath(), dir / "cache/wallpaper.png");
  ASSERT_TRUE(store.WriteWallpaper("image"));
  // The second write must replace the first completely, not add to it.
  ASSERT_TRUE(store.WriteWallpaper("newer image"));
  EXPECT_EQ(ReadFile(store.WallpaperPath()), "newer image");
}

TEST(IconTest, ValidBundle) {
  // A single dot is accepted anywhere, even in front; only two in a row are refused.
  for (std::string ok : {"com.apple.mobilesafari", "a", "A-b_c.9", ".hidden"}) {
    EXPECT_TRUE(ValidBundle(ok)) << ok;
  }
  // The longest accepted length; the list below holds 256 bytes, the first length refused.
  EXPECT_TRUE(ValidBundle(std::string(255, 'a')));
  // The NUL case needs its explicit length: built from the bare literal, the string would end at
  // the NUL and become "a", which is valid.
  const std::string bad[] = {"", "..", "a..b", "../../x", "a/b", "/etc/passwd", "com.ex\xC3\xA9", "a b",
                             std::string("a\0b", 3), "a\\b", std::string(256, 'a')};
  for (const std::string& id : bad) EXPECT_FALSE(ValidBundle(id)) << id;
}

// Bundle ids come from the phone: none may name a file outside cache/icons,
// not even one that already exists there.
TEST(IconTest, HostileBundleIdsNameNoFile) {
  TempFolder dir;
  Store store(dir.path());
  std::filesystem::create_directories(dir / "cache");
  // These sit exactly where "../x" and "../../x" would lead from cache/icons/ once ".png" is
  // added, so an id that got through would find a file to report or overwrite.
  WriteFile(dir / "cache/x.png", "planted");
  WriteFile(dir / "x.png", "planted");
  const std::string hostile[] = {"../x", "../../x", "a/b", "..", "", "com.ex\xC3\xA9",
                                 std::string("x\0y", 3), "/tmp/x", std::string(256, 'a')};
  for (const std::string& id : hostile) {
    EXPECT_EQ(store.IconPath(id), "") << id;
    EXPECT_FALSE(store.HasIcon(id)) << id;
    EXPECT_FALSE(store.WriteIcon(id, "evil")) << id;
  }
  // The whole tree is compared, which also shows that no refused id caused cache/icons/ to be
  // made.
  EXPECT_EQ(TreeUnder(dir.path()), (std::set<std::string>{"cache", "cache/x.png", "x.png"}));
  EXPECT_EQ(ReadFile(dir / "cache/x.png"), "planted");
}

}  // namespace
}  // namespace corvane::store
