/*
 * Checks WriteFileAtomic in fresh temporary folders by what is left on disk: the target's content
 * and the full list of names, which would show a forgotten temporary. One test covers success, the
 * others failures while creating, writing and renaming.
 */
#include "store/atomic_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>

#include "store/test_folder.h"

namespace corvane::store {
namespace {

using testing::ModeOf;
using testing::ReadFile;
using testing::TempFolder;
using testing::TreeUnder;
using testing::WriteFile;

TEST(AtomicFileTest, ReplacesTheWholeFileWithMode0644WhateverTheUmask) {
  TempFolder dir;
  std::string path = dir / "prefs.json";
  WriteFile(path, "a much longer earlier content");
  // Under this umask a file created with 0644 would end up 0600, so the mode check shows that the
  // umask was overridden. The old umask is put back before the assertions, which may leave the
  // test early.
  mode_t old_umask = ::umask(077);
  auto written = WriteFileAtomic(path, "new");
  ::umask(old_umask);
  ASSERT_TRUE(written) << written.error().text();
  EXPECT_EQ(ReadFile(path), "new");
  EXPECT_EQ(ModeOf(path), 0644);
  EXPECT_EQ(TreeUnder(dir.path()), std::set<std::string>{"prefs.json"});
}

TEST(AtomicFileTest, DiskFullMidWriteKeepsTheOldFileAndNoTemporary) {
  TempFolder dir;
  std::string path = dir / "backup.plist";
  WriteFile(path, "old");
  // The data is 1 << 20 = 1048576 bytes, far over the limit of 4096, so the write step fails.
  testing::ScopedFileSizeLimit limit(4096);
  auto written = WriteFileAtomic(path, std::string(1 << 20, 'x'));
  limit.Restore();
  ASSERT_FALSE(written);
  EXPECT_NE(written.error().text().find("write"), std::string::npos) << written.error().text();
  EXPECT_EQ(ReadFile(path), "old");
  EXPECT_EQ(TreeUnder(dir.path()), std::set<std::string>{"backup.plist"});
}

// Situations that stop a write even for root, which ignores permission bits.
TEST(AtomicFileTest, FailuresLeaveNothingBehind) {
  struct Case {
    const char* label;
    std::function<void(const TempFolder&)> setup;
    std::string target;
    std::set<std::string> tree_after;
  };
  // The first case gets as far as the rename; the other two already fail at creating the
  // temporary.
  const Case cases[] = {
      {"target is a folder", [](const TempFolder& d) { std::filesystem::create_directory(d / "icon.png"); },
       "icon.png", {"icon.png"}},
      {"folder is a file", [](const TempFolder& d) { WriteFile(d / "icons", "not a folder"); }, "icons/a.png",
       {"icons"}},
      {"folder is missing", [](const TempFolder&) {}, "cache/a.png", {}},
  };
  for (const Case& c : cases) {
    TempFolder dir;
    c.setup(dir);
    auto written = WriteFileAtomic(dir / c.target, "bytes");
    EXPECT_FALSE(written) << c.label;
    EXPECT_EQ(TreeUnder(dir.path()), c.tree_after) << c.label;
  }
}

}  // namespace
}  // namespace corvane::store
