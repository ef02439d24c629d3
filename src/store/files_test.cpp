/*
 * Checks the capped read and the opening beneath a root against real files, folders, links and
 * FIFOs. Calls that might meet a FIFO run under FinishesInTime, so a blocking open shows up as a
 * failed expectation. Results start as "unread", which keeps an untouched variable from passing
 * for the expected nullopt.
 */
#include "store/files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>

#include "store/test_folder.h"

namespace corvane::store {
namespace {

using testing::FinishesInTime;
using testing::TempFolder;
using testing::WriteFile;

TEST(FilesTest, ReadsOnlyRegularFilesWithinTheCap) {
  TempFolder folder;
  WriteFile(folder / "small", "12345");
  ASSERT_EQ(::mkfifo((folder / "fifo").c_str(), 0600), 0);
  // Five bytes with a cap of 5: the cap itself is allowed.
  EXPECT_EQ(ReadFileText(folder / "small", 5), "12345");
  EXPECT_EQ(ReadFileText(folder / "small", 4), std::nullopt) << "one byte over the cap";
  EXPECT_EQ(ReadFileText(folder / "missing", 100), std::nullopt);
  EXPECT_EQ(ReadFileText(folder.path(), 100), std::nullopt) << "a folder";
  std::optional<std::string> fifo = "unread";
  EXPECT_TRUE(FinishesInTime([&] { fifo = ReadFileText(folder / "fifo", 100); }, folder / "fifo"));
  EXPECT_EQ(fifo, std::nullopt) << "a FIFO";
}

// What OpenFileBeneath reads from `root` ("" for root itself) and `name`.
std::optional<std::string> ReadBeneath(const std::string& root, std::string_view below,
                                       std::string_view name) {
  // Reading through ReadOpenFile matters for the table below: a folder or a FIFO may open, and it
  // is this second step that gives nullopt.
  int fd = OpenFileBeneath(root, below, name);
  if (fd < 0) return std::nullopt;
  std::optional<std::string> bytes = ReadOpenFile(fd, 1024);
  ::close(fd);
  return bytes;
}

TEST(FilesTest, OpeningBeneathFollowsNoLinkBelowTheRoot) {
  TempFolder dir;
  namespace fs = std::filesystem;
  fs::create_directories(dir / "data/cache/icons");
  fs::create_directories(dir / "outside");
  WriteFile(dir / "data/cache/icons/a.png", "icon");
  WriteFile(dir / "outside/secret.png", "secret");
  fs::create_symlink(dir / "outside/secret.png", dir / "data/cache/icons/link.png");
  // "secret.png" really exists behind this link, so a result of nullopt means the link was
  // refused, not that the file was missing.
  fs::create_symlink(dir / "outside", dir / "data/cache/linked");
  // Used as a root, where a link is allowed; the other two links lie below the root.
  fs::create_symlink(dir / "data", dir / "home-link");
  ASSERT_EQ(::mkfifo((dir / "data/cache/icons/fifo.png").c_str(), 0600), 0);

  struct Case {
    const char* label;
    std::string root;
    const char* below;
    const char* name;
    std::optional<std::string> want;
  };
  // "../icons/a.png" leads back to a file that exists, so that row fails for the separator in the
  // name.
  const Case cases[] = {
      {"a regular file", dir / "data", "cache/icons", "a.png", "icon"},
      {"the root reached through a link", dir / "home-link", "cache/icons", "a.png", "icon"},
      {"a link to a file outside", dir / "data", "cache/icons", "link.png", std::nullopt},
      {"a linked folder on the way", dir / "data", "cache/linked", "secret.png", std::nullopt},
      {"a name that climbs", dir / "data", "cache/icons", "../icons/a.png", std::nullopt},
      {"a dot-dot name", dir / "data", "cache", "..", std::nullopt},
      {"a folder", dir / "data", "cache", "icons", std::nullopt},
      {"a FIFO", dir / "data", "cache/icons", "fifo.png", std::nullopt},
      {"missing", dir / "data", "cache/icons", "b.png", std::nullopt},
  };
  for (const Case& c : cases) {
    // Reset for each row, so that one row's result cannot stand in for the next.
    std::optional<std::string> got = "unread";
    EXPECT_TRUE(FinishesInTime([&] { got = ReadBeneath(c.root, c.below, c.name); },
                               dir / "data/cache/icons/fifo.png"))
        << c.label;
    EXPECT_EQ(got, c.want) << c.label;
  }
}

}  // namespace
}  // namespace corvane::store
