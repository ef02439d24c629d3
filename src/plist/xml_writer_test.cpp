/*
 * Checks the writer in two ways: against the exact expected text, and by passing its output
 * through Read and comparing values. Sample() feeds both the exact-text test and the round trip,
 * so a change to it must be matched in the expected string.
 */
#include "plist/xml_writer.h"

#include <gtest/gtest.h>

#include "plist/reader.h"

namespace corvane::plist {
namespace {

// Kept apart from the writer's own constant, so a change to the header lines there fails the
// exact-text test.
constexpr std::string_view kPrologue =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
    "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n";

Value Sample() {
  Dict d;
  d.emplace("zeta", Value(""));
  d.emplace("Alpha", Value(int64_t{-5}));
  // This is 2^64 - 5, which has the same 64 bits as the -5 above, so mixing up signed and unsigned
  // would show.
  d.emplace("beta", Value(Integer::Unsigned(18446744073709551611ull)));
  d.emplace("gamma", Value(1.5));
  d.emplace("when", Value(Date{0.75}));
  // The explicit length is needed because the literal starts with NUL. Four bytes cover one full
  // base64 group and one padded group.
  d.emplace("blob", Value(Data{std::string("\x00\x01\x02\xff", 4)}));
  d.emplace("on", Value(true));
  d.emplace("list", Value(Array{Value("a & <b>"), Value(Array{}), Value(Dict{})}));
  return Value(std::move(d));
}

// Alpha comes first because uppercase bytes sort before lowercase ones.
TEST(XMLWriterTest, WritesTheCompactFormWithSortedKeysOnOneLine) {
  std::string out = WriteXML(Sample());
  ASSERT_TRUE(out.starts_with(kPrologue));
  EXPECT_EQ(out.substr(kPrologue.size()),
            "<plist version=\"1.0\"><dict>"
            "<key>Alpha</key><integer>-5</integer>"
            "<key>beta</key><integer>18446744073709551611</integer>"
            "<key>blob</key><data>AAEC/w==</data>"
            "<key>gamma</key><real>1.5</real>"
            "<key>list</key><array><string>a &amp; &lt;b&gt;</string><array></array><dict></dict></array>"
            "<key>on</key><true/>"
            "<key>when</key><date>2001-01-01T00:00:00Z</date>"
            "<key>zeta</key><string></string>"
            "</dict></plist>");
}

TEST(XMLWriterTest, KeepsLineBreaksInsideTextAsCharacterReferences) {
  std::string out = WriteXML(Value("one\ntwo\r\tthree"));
  // The search starts after the header, which has line breaks of its own.
  EXPECT_EQ(out.find('\n', kPrologue.size()), std::string::npos);
  auto back = Read(out);
  ASSERT_TRUE(back) << back.error().text();
  EXPECT_EQ(*back->string(), "one\ntwo\r\tthree");
}

TEST(XMLWriterTest, ReplacesBytesXMLCannotCarrySoTheFileStaysReadable) {
  struct Case {
    const char* label;
    std::string in;
    std::string want;
  };
  // Literals are split before "b" because b is a hex digit and would otherwise join the \x escape.
  const Case cases[] = {
      {"invalid UTF-8", "a\xff" "b", "a\xEF\xBF\xBD" "b"},
      {"control character", std::string("a\x01" "b"), "a\xEF\xBF\xBD" "b"},
      {"NUL", std::string("a\0b", 3), "a\xEF\xBF\xBD" "b"},
      {"overlong slash", "\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"valid multibyte", "caf\xC3\xA9 \xF0\x9F\x98\x80", "caf\xC3\xA9 \xF0\x9F\x98\x80"},
  };
  for (const Case& c : cases) {
    auto back = Read(WriteXML(Value(c.in)));
    ASSERT_TRUE(back) << c.label;
    EXPECT_EQ(*back->string(), c.want) << c.label;
  }
}

TEST(XMLWriterTest, RoundTripsThroughTheReaderWithTypesKept) {
  Value original = Sample();
  auto back = Read(WriteXML(original));
  ASSERT_TRUE(back) << back.error().text();
  // Dates are written in whole seconds, so only that value changes.
  Value expected = original;
  expected.Set("when", Value(Date{0}));
  EXPECT_EQ(*back, expected);
  // Writing the value that was read must give the same text again.
  EXPECT_EQ(WriteXML(*back), WriteXML(expected));
}

// The infinities take the fixed words in RealText, while 1e21 and -0.25 go through FormatReal.
TEST(XMLWriterTest, NonFiniteRealsReadBack) {
  Array reals{Value(std::numeric_limits<double>::infinity()),
              Value(-std::numeric_limits<double>::infinity()), Value(1e21), Value(-0.25)};
  auto back = Read(WriteXML(Value(reals)));
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, Value(reals));
}

}  // namespace
}  // namespace corvane::plist
