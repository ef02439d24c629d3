/*
 * Checks that a saved frame loads back equal, and that malformed, incomplete, mistyped, undersized
 * or oversized text gives no frame.
 */
#include "shell/frame.h"

#include <gtest/gtest.h>

#include <fstream>

#include "store/test_folder.h"

namespace corvane::shell {
namespace {

TEST(FrameTest, RoundTripsThroughTheDataFolder) {
  store::testing::TempFolder folder;
  // This subfolder does not exist yet, so the first load finds nothing and the save has to create
  // it.
  const std::string root = folder.path() + "/.corvane";
  EXPECT_EQ(LoadFrame(root, 1000, 680), std::nullopt);
  Frame frame{-20, 35, 1200, 760, true};
  SaveFrame(root, frame);
  EXPECT_EQ(LoadFrame(root, 1000, 680), frame);
}

TEST(FrameTest, DamagedOrTooSmallFramesAreNone) {
  const char* texts[] = {
      "",
      "[]",
      "{\"x\":1,\"y\":2,\"width\":1200}",
      "{\"x\":1,\"y\":2,\"width\":\"1200\",\"height\":760}",
      "{\"x\":1,\"y\":2,\"width\":999,\"height\":760}",
      "{\"x\":1,\"y\":2,\"width\":1200,\"height\":679}",
      "{\"x\":1,\"y\":2,\"width\":1200,\"height\":99999999999}",
      "{\"x\":1.5,\"y\":2,\"width\":1200,\"height\":760}",
  };
  for (const char* text : texts) EXPECT_EQ(ParseFrame(text, 1000, 680), std::nullopt) << text;
  // A size exactly at the minimum is accepted, and a missing maximized flag reads as false.
  EXPECT_EQ(ParseFrame("{\"x\":1,\"y\":2,\"width\":1000,\"height\":680}", 1000, 680), (Frame{1, 2, 1000, 680, false}));
}

}  // namespace
}  // namespace corvane::shell
