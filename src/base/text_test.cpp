/*
 * Pins the text helpers to fixed inputs with exact expected bytes: terminal escaping, UTC time
 * text, hashing, base64, control detection and name cutting. The table-driven tests loop over
 * their cases and print a label or the input on failure. The tests share no state, so their order
 * does not matter.
 */
#include "base/text.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <utility>

namespace corvane {
namespace {

TEST(ShowControlsTest, EscapesWhatATerminalWouldObey) {
  struct Case {
    const char* label;
    std::string text;
    std::string shown;
  };
  // Two literals are split after \x9B because a hex escape swallows the hex digits that follow:
  // the "2" of "2J" would otherwise join it. The NUL case passes its length, 4, since a plain
  // literal would end at the NUL.
  const Case cases[] = {
      {"plain", "Alex's iPhone", "Alex's iPhone"},
      {"UTF-8 letters and symbols", "Caf\xC3\xA9 \xE2\x9C\xA8 \xF0\x9F\x93\xB1",
       "Caf\xC3\xA9 \xE2\x9C\xA8 \xF0\x9F\x93\xB1"},
      {"line breaks and tab", "a\nb\r\tc", "a\\nb\\r\\tc"},
      {"escape sequence", "\x1b[2Jx", "\\x1b[2Jx"},
      {"NUL and DEL", std::string("a\0b\x7f", 4), "a\\x00b\\x7f"},
      {"C1 control as UTF-8",
       "a\xC2\x9B"
       "2J",
       "a\\u009b2J"},
      {"C1 byte alone",
       "a\x9B"
       "2J",
       "a\\x9b2J"},
      {"cut-off UTF-8", "a\xE2\x9C", "a\\xe2\\x9c"},
      {"a backslash stays", "a\\nb", "a\\nb"},
  };
  for (const Case& c : cases) EXPECT_EQ(ShowControls(c.text), c.shown) << c.label;
}

TEST(TextTest, UTCTextIsISO8601InWholeSeconds) {
  using std::chrono::system_clock;
  // The 999 ms are dropped, not rounded up to :21.
  EXPECT_EQ(UTCText(system_clock::time_point(std::chrono::milliseconds(1700000000999))), "2023-11-14T22:13:20Z");
  EXPECT_EQ(UTCText(system_clock::time_point()), "1970-01-01T00:00:00Z");
}

TEST(TextTest, ShortHashIsFNV1a64InHex) {
  // Empty input leaves the FNV-1a starting value untouched.
  EXPECT_EQ(ShortHash(""), "cbf29ce484222325");
  EXPECT_EQ(ShortHash("a"), "af63dc4c8601ec8c");
  EXPECT_NE(ShortHash("ab"), ShortHash("ba"));
}

TEST(TextTest, Base64PadsToWholeQuads) {
  // The RFC 4648 vectors, and bytes past 0x7f that must not sign-extend.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},
      {"foo", "Zm9v"},  {"foob", "Zm9vYg=="},  {"foobar", "Zm9vYmFy"},
      {"\xff\xfe\x80", "//6A"},
  };
  for (const auto& [bytes, text] : cases) EXPECT_EQ(Base64(bytes), text) << bytes;
}

TEST(TextTest, ControlCharactersAreC0DelAndC1) {
  struct Case {
    const char* label;
    std::string text;
    bool control;
  };
  const Case cases[] = {
      {"plain", "Work", false},
      {"accented", "Caf\u00e9 \u00a0x", false},
      {"line break", "a\nb", true},
      {"DEL", "a\x7f", true},
      {"U+0080", "a\u0080", true},
      {"U+009F (APC)", "\u009f", true},
      {"U+00A0 is no control", "\u00a0", false},
      {"a lone 0x9b byte is no UTF-8 and no control", "a\x9b", false},
  };
  for (const Case& c : cases) EXPECT_EQ(HasControlCharacter(c.text), c.control) << c.label;
}

TEST(TextTest, CleanNameDropsControlsAndCutsBetweenCharacters) {
  // Dropped controls leave no space behind, so the two words join.
  EXPECT_EQ(CleanName("Ann\u2019s\niPhone\u0085", 200), "Ann\u2019siPhone");
  EXPECT_EQ(CleanName("\u00e9\u00e9\u00e9", 2), "\u00e9\u00e9");
  // Controls go before the count: the cut at 3 gives "abc", not "ab".
  EXPECT_EQ(CleanName("ab\x01"
                      "cd",
                      3),
            "abc");
  std::string long_name;
  for (int i = 0; i < 300; ++i) long_name += "\u00e9";
  EXPECT_EQ(CharacterCount(CleanName(long_name, 200)), 200u);
  // Four characters in eight bytes: 1 + 2 + 4, and the stray byte counted as one.
  EXPECT_EQ(CharacterCount("a\u00e9\U0001F600\xff"), 4u);
}

}  // namespace
}  // namespace corvane
