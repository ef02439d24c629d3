/*
 * Runs ParseCommandLine on whole argument lists and checks the command word, the flags and the
 * leftover arguments, then checks InAppBundle and UsageLine on their own. The parsing cases rest
 * on the stopping rule of ParseFlagsWith: the first argument that is not a flag ends a run of
 * flags, be it the command word or a later positional argument.
 */
#include "cli/flags.h"

#include <gtest/gtest.h>

#include "cli/commands.h"

namespace corvane::cli {
namespace {

TEST(CommandLineTest, FlagsMayStandBeforeAndAfterTheCommandWord) {
  struct Case {
    const char* label;
    std::vector<std::string> args;
  };
  const Case cases[] = {
      {"port before, no-browser after", {"-port", "8123", "scan", "-no-browser"}},
      {"no-browser before, port after", {"-no-browser", "scan", "--port=8123"}},
      {"both after", {"scan", "-port=8123", "--no-browser=true"}},
  };
  for (const Case& c : cases) {
    ParseOutcome outcome;
    auto inv = ParseCommandLine(c.args, &outcome);
    ASSERT_TRUE(inv) << c.label << ": " << inv.error().text();
    EXPECT_EQ(inv->command, "scan") << c.label;
    EXPECT_EQ(inv->flags.port, 8123) << c.label;
    EXPECT_TRUE(inv->flags.no_browser) << c.label;
  }
}

TEST(CommandLineTest, PositionalArgumentsFollowTheCommandsFlags) {
  ParseOutcome outcome;
  auto inv = ParseCommandLine({"restore", "-fixture", "x.plist", "backup-1.plist", "-udid", "u"}, &outcome);
  ASSERT_TRUE(inv);
  EXPECT_EQ(inv->flags.fixture, "x.plist");
  // Flag parsing stops at the first non-flag, as it does before the command.
  EXPECT_EQ(inv->args, (std::vector<std::string>{"backup-1.plist", "-udid", "u"}));
  // The "-udid" and "u" after backup-1.plist were left as plain arguments, so the field keeps its
  // empty default.
  EXPECT_EQ(inv->flags.udid, "");
}

// An empty string is too short to be a flag, so it ends the flags and is itself taken as the
// command word; "scan" does not step in for it.
TEST(CommandLineTest, EmptyFirstArgumentIsNoCommand) {
  ParseOutcome outcome;
  auto inv = ParseCommandLine({"", "scan"}, &outcome);
  ASSERT_TRUE(inv);
  EXPECT_EQ(inv->command, "");
}

TEST(CommandLineTest, BadFlagsGiveTheParsersMessage) {
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  // A syntax error quotes the argument as typed, while the other messages name the flag with a
  // single dash.
  const Case cases[] = {
      {{"-bogus"}, "flag provided but not defined: -bogus"},
      {{"scan", "-port", "eighty"}, "invalid value \"eighty\" for flag -port: parse error"},
      {{"-port"}, "flag needs an argument: -port"},
      {{"-no-icons=maybe"}, "invalid boolean value \"maybe\" for -no-icons: parse error"},
      {{"---port=1"}, "bad flag syntax: ---port=1"},
  };
  for (const Case& c : cases) {
    ParseOutcome outcome;
    auto inv = ParseCommandLine(c.args, &outcome);
    ASSERT_FALSE(inv) << c.message;
    EXPECT_EQ(inv.error().text(), c.message);
  }
}

TEST(CommandLineTest, ApplicationBundleDecidesTheDefaultMode) {
  EXPECT_TRUE(InAppBundle("/Applications/Corvane.app/Contents/MacOS/corvane", "/"));
  // A relative path counts from the folder in the second argument: here the two give
  // /Applications/Corvane.app/Contents/MacOS/corvane.
  EXPECT_TRUE(InAppBundle("./Corvane.app/Contents/MacOS/corvane", "/Applications"));
  EXPECT_TRUE(InAppBundle("Contents/MacOS/corvane", "/Applications/Corvane.app"));
  // An absolute path decides alone, even when the folder lies inside a bundle.
  EXPECT_FALSE(InAppBundle("/usr/local/bin/corvane", "/Applications/Corvane.app/Contents/MacOS"));
  EXPECT_FALSE(InAppBundle("", "/Applications/Corvane.app/Contents/MacOS"));
}

TEST(CommandLineTest, UsageLineListsTheCommandsInOrder) {
  EXPECT_EQ(UsageLine(), "usage: corvane [gui|serve|scan|phones|backups|restore] [flags]");
}

}  // namespace
}  // namespace corvane::cli
