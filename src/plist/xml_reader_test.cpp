/*
 * Tests ReadXML through its public interface, with tables of documents to accept or refuse and
 * separate tests for NaN, nesting depth, error offsets, truncated input and agreement with
 * libplist. Small helpers build both sides: D, A, DateOf and Bytes make expected trees, while Doc
 * and Nested make XML text. The table loops report a bad case by name and carry on, so one run
 * shows all the broken cases.
 */
#include "plist/xml_reader.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include <cctype>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <initializer_list>
#include <limits>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "plist/openstep.h"
#include "plist/reader.h"
#include "plist/test_libplist.h"

namespace corvane::plist {
namespace {

using namespace std::string_literals;

// Items convert to Value on the way in, so an expected tree can be written with plain literals, as
// in D({{"a", 1}}).
Value D(std::initializer_list<std::pair<const std::string, Value>> items) { return Value(Dict(items)); }
Value A(std::initializer_list<Value> items) { return Value(Array(items)); }
// Uses EXPECT_TRUE because the ASSERT macros return without a value and cannot stand in a function
// that returns one.
Value DateOf(std::string_view iso) {
  Date d;
  EXPECT_TRUE(Date::FromISO8601(iso, &d)) << iso;
  return Value(d);
}
Value Bytes(std::string b) { return Value(Data{std::move(b)}); }

// The wrapper adds 21 bytes before the body, which shifts offsets in error messages, but it does
// not count towards the nesting depth.
std::string Doc(const std::string& body) { return "<plist version=\"1.0\">" + body + "</plist>"; }

// Nested(2, "x") gives <array><array>x</array></array>. The innermost array is at depth `levels`,
// so a value passed as `inner` sits one deeper.
std::string Nested(int levels, const std::string& inner) {
  std::string s;
  for (int i = 0; i < levels; ++i) s += "<array>";
  s += inner;
  for (int i = 0; i < levels; ++i) s += "</array>";
  return s;
}

// A file that cannot be opened comes back as an empty string, so callers must check for that.
// Binary mode keeps the line endings as they are on disk.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// `xml` is a std::string and not a C string so that a case can hold a NUL byte.
struct ReadCase {
  const char* name;
  std::string xml;
  Value want;
};

TEST(XMLReaderTest, ReadsDocuments) {
  const std::string prologue =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
      "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n";
  // Cases with a NUL use the s suffix, since a plain literal would be cut at the NUL when
  // converted. In the base64 case "AAEC" gives the bytes 0, 1, 2, and "/w==" is 63 and 48, which
  // make 4080 and, shifted right by 4, the byte 255. The dates case relies on Date{0} being
  // 2001-01-01T00:00:00Z.
  const std::vector<ReadCase> cases = {
      {"full prologue and indentation",
       prologue +
           "<plist version=\"1.0\">\n<dict>\n\t<key>a</key>\n\t<integer>1</integer>\n</dict>\n</plist>\n",
       D({{"a", 1}})},
      {"byte-order mark", "\xEF\xBB\xBF" + Doc("<true/>"), Value(true)},
      {"bare value without <plist>", "<array><false/><string>x</string></array>", A({false, "x"})},
      {"bare <key> reads as text", "<key>k</key>", Value("k")},
      {"doctype with internal subset",
       "<!DOCTYPE plist [ <!ENTITY x \"]>\"> <!-- it's > ] --> <?pi ]?> ]>" + Doc("<string>s</string>"),
       Value("s")},
      {"comments and instructions between elements",
       "<!-- a --><?pi x?>" +
           Doc("<!--b--><dict><!--c--><key>k</key><!--d--><?pi?><string>v</string></dict><!--e-->") +
           "<!-- f -->\n",
       D({{"k", "v"}})},
      {"attributes and spaced tags", "<plist version='1.0' x = \"a>b\" ><array ><true /></array ></plist >",
       A({true})},
      {"self-closing forms", Doc("<array><string/><key/><dict/><array/><data/><true/><false/></array>"),
       A({"", "", Dict{}, Array{}, Bytes(""), true, false})},
      {"non-self-closing empty forms",
       Doc("<array><string></string><dict></dict><data></data><true></true></array>"),
       A({"", Dict{}, Bytes(""), true})},
      {"entities and character references",
       Doc("<string>&amp;&lt;&gt;&quot;&apos; &#65;&#x42;&#xe9;&#x20AC;&#x1F600;&#10;</string>"),
       Value("&<>\"' AB\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\n")},
      {"CDATA and comments inside text", Doc("<string>a<![CDATA[<b>&amp;]]]]>c<!-- x -->d</string>"),
       Value("a<b>&amp;]]cd")},
      {"whitespace inside <string> kept", Doc("<string> \t a\r\n b \n</string>"), Value(" \t a\r\n b \n")},
      {"NUL and invalid UTF-8 kept as bytes", Doc("<string>a\0b\xFF\xC3</string>"s), Value("a\0b\xFF\xC3"s)},
      {"keys with entities; last duplicate wins",
       Doc("<dict><key>b</key><integer>1</integer><key>a&amp;</key><true/>"
           "<key>b</key><integer>2</integer></dict>"),
       D({{"a&", true}, {"b", 2}})},
      {"integers",
       Doc("<array><integer>0</integer><integer> -5 </integer><integer>+7</integer><integer>0x1F</integer>"
           "<integer>-0x10</integer><integer>9223372036854775807</integer>"
           "<integer>-9223372036854775808</integer><integer>18446744073709551615</integer>"
           "<integer>0xFFFFFFFFFFFFFFFF</integer></array>"),
       A({0, -5, 7, 31, -16, Value(std::numeric_limits<int64_t>::max()),
          Value(std::numeric_limits<int64_t>::min()), Value(Integer::Unsigned(UINT64_MAX)),
          Value(Integer::Unsigned(UINT64_MAX))})},
      {"reals",
       Doc("<array><real>1.5</real><real> -2e3 </real><real>+0.25</real><real>.5</real><real>7</real>"
           "<real>+infinity</real><real>-Infinity</real><real>INF</real><real>-inf</real>"
           "<real>1e999</real></array>"),
       A({1.5, -2000.0, 0.25, 0.5, 7.0, HUGE_VAL, -HUGE_VAL, HUGE_VAL, -HUGE_VAL, HUGE_VAL})},
      {"dates, fraction dropped",
       Doc("<array><date>2020-01-02T03:04:05Z</date><date> 2001-01-01T00:00:00Z\n</date>"
           "<date>2020-01-02T03:04:05.75Z</date></array>"),
       A({DateOf("2020-01-02T03:04:05Z"), Value(Date{0}), DateOf("2020-01-02T03:04:05Z")})},
      {"base64 with line breaks and padding",
       Doc("<array><data>\n\tAAEC\n\t/w==\n</data><data>aGk=</data><data>aGk</data>"
           "<data>aGVsbG8=</data></array>"),
       A({Bytes("\x00\x01\x02\xFF"s), Bytes("hi"), Bytes("hi"), Bytes("hello")})},
      {"nested containers",
       Doc("<dict><key>x</key><array><dict><key>y</key><array><array/></array></dict></array></dict>"),
       D({{"x", A({D({{"y", A({Array{}})}})})}})},
  };
  for (const ReadCase& c : cases) {
    Result<Value> got = ReadXML(c.xml);
    // The value may only be read from a successful result, hence the skip to the next case before
    // the comparison.
    if (!got) {
      ADD_FAILURE() << c.name << ": " << got.error().text();
      continue;
    }
    EXPECT_EQ(*got, c.want) << c.name;
  }
}

// Kept out of the table above because NaN never compares equal to itself, so a tree comparison
// could not succeed. For "-nan" the reader strips the sign before it parses the rest.
TEST(XMLReaderTest, ReadsNotANumber) {
  for (const char* text : {"nan", "NaN", "-nan"}) {
    Result<Value> got = ReadXML(Doc("<real>"s + text + "</real>"));
    ASSERT_TRUE(got) << text << ": " << got.error().text();
    // real() gives a pointer, so it is asserted to be non-null before the next line reads through
    // it.
    ASSERT_NE(got->real(), nullptr) << text;
    EXPECT_TRUE(std::isnan(*got->real())) << text;
  }
}

TEST(XMLReaderTest, RefusesMalformedInput) {
  // Several inputs sit just past a limit. 18446744073709551616 is UINT64_MAX plus one, and
  // -9223372036854775809 is INT64_MIN minus one. "QUJDR" decodes four characters to "ABC" and
  // leaves one sextet, too few for a byte. In "scalar too deep" kMaxDepth arrays are allowed, but
  // the <true/> inside them is at kMaxDepth + 1. In "unterminated comment" the end tags are
  // swallowed as comment text.
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"empty input", ""},
      {"only a prologue", "<?xml version=\"1.0\"?>\n<!-- nothing -->\n"},
      {"empty <plist>", "<plist></plist>"},
      {"self-closed <plist>", "<plist/>"},
      {"two values in <plist>", Doc("<true/><false/>")},
      {"text after the root", Doc("<true/>") + "x"},
      {"second root", "<true/><true/>"},
      {"text before the root", "x<true/>"},
      {"mismatched end tag", Doc("<array></dict>")},
      {"end tag of another text element", Doc("<string>a</key>")},
      {"mismatched <plist> end", "<plist><true/></plis>"},
      {"unknown element", Doc("<pair/>")},
      {"nested <plist>", Doc(Doc("<true/>"))},
      {"element inside text", Doc("<string>a<b>c</b></string>")},
      {"text inside a boolean", Doc("<true>yes</true>")},
      {"unknown entity", Doc("<string>&eof;</string>")},
      {"declared entity", "<!DOCTYPE plist [<!ENTITY x \"y\">]>" + Doc("<string>&x;</string>")},
      {"entity without semicolon", Doc("<string>&amp</string>")},
      {"reference to NUL", Doc("<string>&#0;</string>")},
      {"reference to a surrogate", Doc("<string>&#xD800;</string>")},
      {"reference past Unicode", Doc("<string>&#x110000;</string>")},
      {"huge reference", Doc("<string>&#99999999999999999999;</string>")},
      {"empty reference", Doc("<string>&#x;</string>")},
      {"unterminated document", "<plist><array><string>a</string>"},
      {"unterminated text", Doc("<string>abc")},
      {"unterminated start tag", "<plist version=\"1.0"},
      {"unterminated comment", Doc("<array><!-- x</array>")},
      {"unterminated CDATA", Doc("<string><![CDATA[x</string>")},
      {"unterminated doctype", "<!DOCTYPE plist [ <true/>"},
      {"unterminated instruction", "<?xml version=\"1.0\""},
      {"key without value", Doc("<dict><key>a</key></dict>")},
      {"key followed by key", Doc("<dict><key>a</key><key>b</key><true/></dict>")},
      {"value without key", Doc("<dict><string>x</string></dict>")},
      {"text inside <array>", Doc("<array>x</array>")},
      {"text inside <dict>", Doc("<dict>x</dict>")},
      {"integer over UINT64_MAX", Doc("<integer>18446744073709551616</integer>")},
      {"integer under INT64_MIN", Doc("<integer>-9223372036854775809</integer>")},
      {"fractional integer", Doc("<integer>1.5</integer>")},
      {"double sign", Doc("<integer>--1</integer>")},
      {"bare hex prefix", Doc("<integer>0x</integer>")},
      {"empty integer", Doc("<integer></integer>")},
      {"self-closed integer", Doc("<integer/>")},
      {"word as real", Doc("<real>abc</real>")},
      {"real with trailing junk", Doc("<real>1.5x</real>")},
      {"real with two signs", Doc("<real>+-1</real>")},
      {"empty real", Doc("<real/>")},
      {"month 13", Doc("<date>2020-13-01T00:00:00Z</date>")},
      {"date without zone", Doc("<date>2020-01-01T00:00:00</date>")},
      {"bad base64 character", Doc("<data>AB$C</data>")},
      {"lone base64 sextet", Doc("<data>QUJDR</data>")},
      {"base64 after padding", Doc("<data>QQ==QQ==</data>")},
      {"too deep", Doc(Nested(kMaxDepth + 1, ""))},
      {"scalar too deep", Doc(Nested(kMaxDepth, "<true/>"))},
  };
  // Words that must not turn up in an error text. Some of the inputs contain them, such as <pair/>
  // and &eof;, so a message that repeated its input would be caught here. They are written in
  // lower case because the text is lowered before the search.
  const char* const kReservedWords[] = {"pair",    "not found", "password",    "passcode",   "eof",
                                        "timeout", "timed out", "broken pipe", "connection", "usbmuxd"};
  for (const auto& [name, xml] : cases) {
    Result<Value> got = ReadXML(xml);
    if (got) {
      ADD_FAILURE() << name << ": accepted";
      continue;
    }
    const std::string& text = got.error().text();
    EXPECT_TRUE(text.starts_with("XML property list: ")) << name << ": " << text;
    // Holds for each case in this table, as they all fail inside the parser. The refusal of an
    // oversized input has no offset and could not be listed here.
    EXPECT_NE(text.find(" at byte "), std::string::npos) << name << ": " << text;
    std::string lower;
    // The cast to unsigned char is required, as tolower is undefined for negative values other
    // than EOF.
    for (char c : text) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (const char* word : kReservedWords)
      EXPECT_EQ(lower.find(word), std::string::npos) << name << ": " << text;
  }
}

// Checks both sides of the limit. kMaxDepth empty arrays put the innermost one exactly at the
// limit, and kMaxDepth - 1 arrays leave the last level for the scalar.
TEST(XMLReaderTest, NestingLimitIsInclusiveAndDeepInputFailsCleanly) {
  EXPECT_TRUE(ReadXML(Doc(Nested(kMaxDepth, ""))));
  EXPECT_TRUE(ReadXML(Doc(Nested(kMaxDepth - 1, "<true/>"))));
  // With unbounded recursion this many levels could exhaust the stack; the depth check has to stop
  // the descent long before that.
  EXPECT_FALSE(ReadXML(Nested(200000, "")));
  std::string dicts;
  // These dictionaries are never closed, so the input would be refused in any case. What the test
  // shows is that the descent through DictBody returns an error instead of crashing.
  for (int i = 0; i < 200000; ++i) dicts += "<dict><key>k</key>";
  EXPECT_FALSE(ReadXML(dicts));
}

TEST(XMLReaderTest, ErrorNamesTheOffendingByte) {
  Result<Value> got = ReadXML("<plist><array><foo/></array></plist>");
  ASSERT_FALSE(got);
  // "<plist>" and "<array>" are seven bytes each, so the '<' of <foo/> is at offset 14, counted
  // from zero. The message gives the position but not the name of the element.
  EXPECT_EQ(got.error().text(), "XML property list: unknown element at byte 14");
}

// Every proper prefix of a document is incomplete, so each must be refused
// (and, under the sanitizers, without reading past the end).
TEST(XMLReaderTest, RefusesEveryTruncation) {
  // Packs many constructs into one document so that a cut can fall inside each of them: the
  // byte-order mark, a declaration, a subset comment holding a ']', references, CDATA and the
  // scalar types. It must end with the last '>', because with a newline after it the longest
  // proper prefix would be a complete document.
  std::string xml =
      "\xEF\xBB\xBF<?xml version=\"1.0\"?><!DOCTYPE plist [<!-- ] -->]><plist version=\"1.0\"><dict>"
      "<key>a&amp;b</key><array><string>x&#x41;<![CDATA[y]]></string><integer>-3</integer><real>1.5</real>"
      "<date>2020-01-02T03:04:05Z</date><data>AAEC</data><true/><dict/></array></dict></plist>";
  // If the whole document were refused, the prefixes would be refused for the wrong reason and the
  // loop would prove nothing.
  ASSERT_TRUE(ReadXML(xml));
  // Starts at 0, so empty input is covered, and stops one byte short of the full text.
  for (size_t n = 0; n < xml.size(); ++n) {
    // A buffer of exactly n bytes, so an overread is outside the block.
    std::vector<char> prefix(xml.begin(), xml.begin() + static_cast<std::ptrdiff_t>(n));
    EXPECT_FALSE(ReadXML(std::string_view(prefix.data(), prefix.size())))
        << "prefix of " << n << " bytes";
  }
}

// Reads the same file by two routes: straight through ReadXML, and by way of libplist, which turns
// the XML into the binary form that ReadBinary then reads. Equal trees mean that both agree on the
// types and values in these samples.
TEST(XMLReaderTest, MatchesTheLibplistReaderOnSampleFiles) {
  for (const char* rel : {"/examples/demo.plist", "/tests/fixtures/indented.plist"}) {
    std::string bytes = ReadFile(std::string(CORVANE_SOURCE_DIR) + rel);
    // Stops with the file's name if it is missing, before an empty input can show up as a parse
    // error.
    ASSERT_FALSE(bytes.empty()) << rel;
    Result<Value> direct = ReadXML(bytes);
    Result<Value> via_libplist = ReadBinary(testing::LibplistBinaryFromXML(bytes));
    ASSERT_TRUE(direct) << rel << ": " << direct.error().text();
    ASSERT_TRUE(via_libplist) << rel << ": " << via_libplist.error().text();
    EXPECT_EQ(*direct, *via_libplist) << rel;
  }
}

}  // namespace
}  // namespace corvane::plist
