/*
 * Tests Read as a whole: choosing the form, agreement between the XML and binary paths, and
 * refusal of oversized, damaged or explosive input. Binary samples come either from libplist
 * itself, through BinaryFromXML, or byte by byte from SharedReferenceBomb, which makes graphs that
 * an XML document cannot express. The same generator serves a refused and an accepted case,
 * differing only in the number of levels.
 */
#include "plist/reader.h"

#include <gtest/gtest.h>

#include "plist/test_libplist.h"

#include <cstdlib>

namespace corvane::plist {
namespace {

std::string BinaryFromXML(const std::string& xml) { return testing::LibplistBinaryFromXML(xml); }

std::string Doc(const std::string& body) { return "<plist version=\"1.0\">" + body + "</plist>"; }

// A binary property list whose objects are arrays that each hold two
// references to the next one: tiny on disk, 2^levels values when expanded.
std::string SharedReferenceBomb(int levels) {
  // Object i is a two-item array pointing twice at object i + 1, and the last object is a boolean.
  // With 4 levels the objects start at bytes 8, 11, 14, 17 and 20, and the offset table at 21.
  // References and the object count are written as single bytes, so levels must stay below 255.
  std::string bytes = "bplist00";
  std::vector<uint64_t> offsets;
  for (int i = 0; i < levels; ++i) {
    offsets.push_back(bytes.size());
    bytes.push_back(static_cast<char>(0xA2));
    bytes.push_back(static_cast<char>(i + 1));
    bytes.push_back(static_cast<char>(i + 1));
  }
  offsets.push_back(bytes.size());
  bytes.push_back(static_cast<char>(0x09));  // true
  uint64_t table = bytes.size();
  for (uint64_t off : offsets) {
    // Multi-byte numbers in this format are big-endian, so the high byte goes first.
    bytes.push_back(static_cast<char>(off >> 8));
    bytes.push_back(static_cast<char>(off & 0xFF));
  }
  std::string trailer(32, '\0');
  trailer[6] = 2;  // offset width
  trailer[7] = 1;  // reference width
  trailer[15] = static_cast<char>(offsets.size());
  trailer[23] = 0;  // top object
  trailer[30] = static_cast<char>(table >> 8);
  trailer[31] = static_cast<char>(table & 0xFF);
  return bytes + trailer;
}

// Read takes this input through ReadXML. The first two numbers share their 64 bits, so only the
// is_unsigned flag tells them apart.
TEST(ReaderTest, RestoresTheSignOfIntegersThatLibplistKeepsUnsigned) {
  auto v = Read(Doc("<array><integer>-5</integer><integer>18446744073709551611</integer>"
                    "<integer>7</integer></array>"));
  ASSERT_TRUE(v) << v.error().text();
  const Array& a = *v->array();
  EXPECT_EQ(*a[0].integer(), Integer::Signed(-5));
  EXPECT_EQ(*a[1].integer(), Integer::Unsigned(18446744073709551611ull));
  EXPECT_EQ(*a[2].integer(), Integer::Signed(7));
}

// The binary side passes through libplist and Convert, so the -1 also exercises the sign recovery
// in ConvertInteger.
TEST(ReaderTest, ReadsTheSameTreeFromBinaryAndXML) {
  std::string xml = Doc(
      "<dict><key>a</key><array><integer>-1</integer><real>2.5</real><true/>"
      "<data>AAEC</data><date>2020-01-02T03:04:05Z</date><string>x</string></array></dict>");
  auto from_xml = ReadXML(xml);
  auto from_binary = Read(BinaryFromXML(xml));
  ASSERT_TRUE(from_xml);
  ASSERT_TRUE(from_binary) << from_binary.error().text();
  EXPECT_EQ(*from_xml, *from_binary);
  Date date;
  ASSERT_TRUE(Date::FromISO8601("2020-01-02T03:04:05Z", &date));
  // The date is item 4, after the integer, real, boolean and data.
  EXPECT_EQ(*(*from_xml->Find("a")->array())[4].date(), date);
}

TEST(ReaderTest, FallsBackToTheTextFormWhenTheInputIsNotXML) {
  auto v = Read("( { bundleIdentifier = com.example.a; } )");
  ASSERT_TRUE(v) << v.error().text();
  EXPECT_EQ(*(*v->array())[0].Find("bundleIdentifier")->string(), "com.example.a");
}

TEST(ReaderTest, RefusesHostileAndDamagedInput) {
  std::string deep_xml = "<plist version=\"1.0\">";
  for (int i = 0; i < 5000; ++i) deep_xml += "<array>";
  std::string deep_text(5000, '(');
  std::string good_binary = BinaryFromXML(Doc("<array><string>x</string></array>"));
  // libplist aborts on text with a NUL in it, so the reader must refuse it first.
  std::string nul_binary = BinaryFromXML(Doc("<array><string>aXb</string></array>"));
  // Overwriting one byte in place keeps the lengths and offsets valid, so the NUL is the only
  // thing wrong.
  nul_binary[nul_binary.find("aXb") + 1] = '\0';
  // The label is printed on failure instead of the bytes, which may be 64 MiB long or hold NULs.
  struct Case {
    const char* label;
    std::string bytes;
  };
  // "hello there" fails as text because a second word makes the first a key without '='. The bomb
  // would grow to 2^60 leaves against a limit of 2^22 nodes.
  const Case cases[] = {
      {"plain words", "hello there"},
      {"unterminated XML", Doc("<array><string>x</string>").substr(0, 30)},
      {"deeply nested XML", deep_xml},
      {"deeply nested text", deep_text},
      {"binary header only", "bplist00"},
      {"truncated binary", good_binary.substr(0, good_binary.size() - 5)},
      {"shared-reference bomb", SharedReferenceBomb(60)},
      {"binary text with a NUL", nul_binary},
      {"too large", std::string(kMaxBytes + 1, ' ')},
  };
  for (const Case& c : cases) {
    auto v = Read(c.bytes);
    EXPECT_FALSE(v) << c.label;
  }
}

// Sharing alone is no reason to refuse: 4 levels expand to 1 + 2 + 4 + 8 + 16 = 31 values.
TEST(ReaderTest, ReadsBinaryObjectsSharedWithinBounds) {
  auto v = Read(SharedReferenceBomb(4));
  ASSERT_TRUE(v) << v.error().text();
  EXPECT_EQ(v->array()->size(), 2u);
}

}  // namespace
}  // namespace corvane::plist
