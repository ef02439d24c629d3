/*
 * Checks ReadOpenStep from both sides: tables of texts with the tree each must give, and tables of
 * broken texts with the exact error each must give. Accepted texts go through ExpectReads, which
 * compares whole Value trees, so a wrong type fails as surely as wrong content. Error texts are
 * compared down to the byte offset, so rewording a message or moving the reported position breaks
 * these tests. The last two tests build their input in code, to stand exactly on the nesting limit
 * and to cut one document at successive bytes.
 */
#include "plist/openstep.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace corvane::plist {
namespace {

struct ReadCase {
  std::string text;
  Value want;
};

// The expected text leaves out the "text property list: " prefix, which the loop adds. Both fields
// are std::string so that a case can hold a NUL byte, as the one built with an explicit length of
// 5 does.
struct ErrorCase {
  std::string text;
  std::string want;
};

std::string Repeat(std::string_view s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// Reports each mismatch with its input and goes on, so one run shows all the failing rows of a
// table.
void ExpectReads(const std::vector<ReadCase>& cases) {
  for (const ReadCase& c : cases) {
    Result<Value> got = ReadOpenStep(c.text);
    if (!got) {
      ADD_FAILURE() << "input: " << c.text << "\nerror: " << got.error().text();
      // Without this, the comparison below would dereference a result that holds an error.
      continue;
    }
    EXPECT_EQ(*got, c.want) << "input: " << c.text;
  }
}

// Adds the quotes and nothing else: the inner text is not escaped, so backslashes written in a raw
// literal reach the reader as they stand.
std::string Quoted(std::string_view inner) {
  return "\"" + std::string(inner) + "\"";
}

// The integer rows sit on the edges of both ranges: 9223372036854775807 is still signed, one more
// becomes unsigned, and 18446744073709551615 is the largest accepted. Date rows count from 2001
// after the zone is taken off: 13:30 at +0530 is 08:00 UTC, 8200 days and 28800 seconds after the
// epoch, hence 708508800. A date before 2001 is negative.
TEST(OpenStepReaderTest, ReadsEveryScalarForm) {
  constexpr uint64_t kTwoTo63 = uint64_t{1} << 63;
  ExpectReads({
      {"abc", Value("abc")},
      {"a_$+/:.-Z9", Value("a_$+/:.-Z9")},
      // Numbers without a type tag stay text.
      {"12", Value("12")},
      {"-1.5e3", Value("-1.5e3")},
      {"\"quoted string\"", Value("quoted string")},
      {"'single \"inner\"'", Value("single \"inner\"")},
      {"\"\"", Value("")},
      {"\"line one\nline two\"", Value("line one\nline two")},
      {"<*I-12>", Value(Integer::Signed(-12))},
      {"<*I+7>", Value(Integer::Signed(7))},
      {"<*I9223372036854775807>", Value(Integer::Signed(INT64_MAX))},
      {"<*I9223372036854775808>", Value(Integer::Unsigned(kTwoTo63))},
      {"<*I18446744073709551615>", Value(Integer::Unsigned(UINT64_MAX))},
      {"<*I-9223372036854775808>", Value(Integer::Signed(INT64_MIN))},
      {"<*R1.5>", Value(1.5)},
      {"<*R-2e3>", Value(-2000.0)},
      {"<*R+0.25>", Value(0.25)},
      {"<*BY>", Value(true)},
      {"<*BN>", Value(false)},
      {"<0fbd 7a>", Value(Data{"\x0f\xbd\x7a"})},
      {"< 0F BD\n7a >", Value(Data{"\x0f\xbd\x7a"})},
      {"<>", Value(Data{})},
      {"<*D2001-01-01 00:00:00 +0000>", Value(Date{0})},
      {"<*D2001-01-01 01:00:00 +0100>", Value(Date{0})},
      {"<*D2000-12-31 19:00:00 -0500>", Value(Date{0})},
      {"<*D2023-06-15 13:30:00 +0530>", Value(Date{708508800})},
      {"<*D2024-02-29 12:34:56 +0000>", Value(Date{730902896})},
      {"<*D1970-01-01 00:00:00 +0000>", Value(Date{-978307200})},
  });
}

// \U takes up to four hex digits as a UTF-16 unit. A high and low surrogate pair joins into one
// character, so D83D and DE00 give U+1F600, while an unpaired half becomes the replacement
// character and the text after it is kept. Octal escapes take up to three digits, so \1012 is "A"
// then "2". Their value keeps its low eight bits and is written as UTF-8: \777 is 511, which
// becomes 255, stored as c3 bf.
TEST(OpenStepReaderTest, DecodesEscapesInQuotedStrings) {
  // U+FFFD in UTF-8.
  const std::string kReplacement = "\xef\xbf\xbd";
  ExpectReads({
      {Quoted(R"(\\ \" \' \a\b\f\n\r\t\v)"), Value("\\ \" ' \a\b\f\n\r\t\v")},
      {R"('it\'s')", Value("it's")},
      {Quoted(R"(\q\-)"), Value("q-")},
      {Quoted(R"(\U0041\U00e9\U20AC)"), Value("A\xc3\xa9\xe2\x82\xac")},
      // Fewer than four digits end the escape early; a fifth is plain text.
      {Quoted(R"(\U41z\U00411)"), Value("AzA1")},
      {Quoted(R"(\UD83D\UDE00)"), Value("\xf0\x9f\x98\x80")},
      {Quoted(R"(\UD83Dx)"), Value(kReplacement + "x")},
      {Quoted(R"(\UDE00)"), Value(kReplacement)},
      {Quoted(R"(\UD83D\U0041)"), Value(kReplacement + "A")},
      {Quoted(R"(\101\1012\7)"), Value("AA2\a")},
      {Quoted(R"(\351)"), Value("\xc3\xa9")},
      {Quoted(R"(\777)"), Value("\xc3\xbf")},
      {Quoted(R"(a\0b)"), Value(std::string("a\0b", 3))},
  });
}

// A repeated key keeps its last value, so a = 1 followed by a = 3 gives "3". The comma after the
// last array item is optional.
TEST(OpenStepReaderTest, ReadsNestedDictionariesAndArrays) {
  // Serves two spellings of the same tree, one spread out and one without optional spaces. Key
  // order here need not follow the texts, because Dict sorts its keys.
  Value want(Dict{
      {"name", Value("Dock")},
      {"quoted key", Value("x")},
      {"items", Value(Array{
                    Value("a"),
                    Value("b c"),
                    Value(Dict{{"id", Value(Integer::Signed(1))}}),
                    Value(Array{}),
                    Value(Dict{}),
                })},
  });
  ExpectReads({
      {R"({
        name = "Dock";
        items = ( a, "b c", { id = <*I1>; }, (), {}, );
        "quoted key" = x;
      })",
       want},
      {"{name=Dock;items=(a,'b c',{id=<*I1>;},(),{});'quoted key'=x;}", want},
      {"{ a = 1; b = 2; a = 3; }",
       Value(Dict{{"a", Value("3")}, {"b", Value("2")}})},
      {"( )", Value(Array{})},
      {"{ }", Value(Dict{})},
  });
}

// A slash is an ordinary character of an unquoted run, so a comment can start only where no run is
// in progress; the space after "a" in the third row matters for that reason. A carriage return
// alone also ends a line comment.
TEST(OpenStepReaderTest, SkipsCommentsOnlyBetweenTokens) {
  ExpectReads({
      {"/* a */ // b\n ( /*x*/ a // y\n , b ) // tail", Value(Array{"a", "b"})},
      {"// only a line comment\r(a)", Value(Array{"a"})},
      {"( a /*x*/, b )", Value(Array{"a", "b"})},
      // Slashes inside an unquoted run or a quoted string are text.
      {"a//b", Value("a//b")},
      {"/path/to", Value("/path/to")},
      {"\"/* not a comment */\"", Value("/* not a comment */")},
  });
}

// What follows the first string decides the form: nothing more makes it a plain string, while
// anything else makes it the first key of a dictionary. That is why "a b" in the error table lacks
// a '=' rather than having trailing data.
TEST(OpenStepReaderTest, ReadsStringsFileAsDictionary) {
  ExpectReads({
      {"a = 1;\n\"b c\" = (x); // end\n",
       Value(Dict{{"a", Value("1")}, {"b c", Value(Array{"x"})}})},
      {"key = { inner = v; };",
       Value(Dict{{"key", Value(Dict{{"inner", Value("v")}})}})},
      // A lone string is a string, not a strings file.
      {"  \"a\"  ", Value("a")},
      {"", Value(Dict{})},
      {" /* nothing */ \n", Value(Dict{})},
  });
}

TEST(OpenStepReaderTest, PassesRawBytesThroughQuotedStrings) {
  // The length is given because the literal holds a NUL, which would otherwise end the string
  // after one byte. The ff, fe and c3 bytes are not valid UTF-8 here and must come back unchanged.
  const std::string raw("a\0\xff\xfe\xc3(b", 7);
  Result<Value> got = ReadOpenStep("\"" + raw + "\"");
  ASSERT_TRUE(got) << got.error().text();
  EXPECT_EQ(*got, Value(raw));
}

// Two rules fix the offsets. Something left open, or a bad typed value, is reported where it
// starts, so "( a, \"b" names byte 5, the quote. An unexpected or missing token is reported where
// the reader met the problem, so "{ a = b }" names byte 8, the closing brace.
TEST(OpenStepReaderTest, ReportsWhatFailedAndWhere) {
  const std::vector<ErrorCase> cases = {
      {"\"abc", "unterminated string at byte 0"},
      {"( a, \"b", "unterminated string at byte 5"},
      {"\"ab\\", "unterminated string at byte 0"},
      {"'ab\"", "unterminated string at byte 0"},
      {"(", "unterminated array at byte 0"},
      {"( a, b", "unterminated array at byte 0"},
      {"(a b)", "expected ',' or ')' in array at byte 3"},
      {"(a,,)", "unexpected ',' at byte 3"},
      {"(,)", "unexpected ',' at byte 1"},
      {"{ a = b }", "expected ';' after dictionary value at byte 8"},
      {"{ a = b;", "unterminated dictionary at byte 0"},
      {"{ a b; }", "expected '=' after dictionary key at byte 4"},
      {"{ (a) = b; }", "expected a dictionary key, unexpected '(' at byte 2"},
      {"{ a = ; }", "unexpected ';' at byte 6"},
      {"{ a = ", "unexpected end of input at byte 6"},
      {"(a) b", "unexpected data after the root value at byte 4"},
      {"{} }", "unexpected data after the root value at byte 3"},
      {"a = b", "expected ';' after dictionary value at byte 5"},
      {"a b", "expected '=' after dictionary key at byte 2"},
      {"<0fb>", "odd number of hex digits in data at byte 4"},
      {"<0f b>", "odd number of hex digits in data at byte 5"},
      {"<0g>", "unexpected 'g' in data at byte 2"},
      {"<0f", "unterminated data at byte 0"},
      {"<0", "unterminated data at byte 0"},
      {"<*I12", "unterminated typed value at byte 0"},
      {"<*>", "empty typed value at byte 0"},
      {"<*X1>", "unknown typed value kind 'X' at byte 0"},
      {"<*I>", "malformed <*I> integer at byte 0"},
      {"(<*I1x>)", "malformed <*I> integer at byte 1"},
      {"<*I--1>", "malformed <*I> integer at byte 0"},
      {"<*I 1>", "malformed <*I> integer at byte 0"},
      {"<*I18446744073709551616>", "<*I> integer out of range at byte 0"},
      {"<*I-9223372036854775809>", "<*I> integer out of range at byte 0"},
      {"<*R>", "malformed <*R> real at byte 0"},
      {"<*R1.5x>", "malformed <*R> real at byte 0"},
      {"<*R1e999>", "<*R> real out of range at byte 0"},
      {"<*BYES>", "malformed <*B> boolean at byte 0"},
      {"<*D2001-02-29 00:00:00 +0000>", "malformed <*D> date at byte 0"},
      {"<*D2001-13-01 00:00:00 +0000>", "malformed <*D> date at byte 0"},
      {"<*D2001-01-01 24:00:00 +0000>", "malformed <*D> date at byte 0"},
      {"<*D2001-01-01 00:00:00>", "malformed <*D> date at byte 0"},
      {"<*D2001-01-01T00:00:00 +0000>", "malformed <*D> date at byte 0"},
      {"/* never closed", "unterminated comment at byte 0"},
      {"(a) /* x", "unterminated comment at byte 4"},
      {"\x01", "unexpected byte 0x01 at byte 0"},
      {std::string("(a,\0)", 5), "unexpected byte 0x00 at byte 3"},
      {"(\xc3\xa9)", "unexpected byte 0xc3 at byte 1"},
  };
  for (const ErrorCase& c : cases) {
    Result<Value> got = ReadOpenStep(c.text);
    if (got) {
      ADD_FAILURE() << "input: " << c.text << " was accepted";
      continue;
    }
    EXPECT_EQ(got.error().text(), "text property list: " + c.want)
        << "input: " << c.text;
    EXPECT_EQ(got.error().kind(), ErrorKind::kBare);
  }
}

TEST(OpenStepReaderTest, RefusesNestingDeeperThanTheLimit) {
  auto arrays = [](int n) { return Repeat("(", n) + Repeat(")", n); };
  // Each level opens with three bytes, "{a=", which is what the offset expected below relies on.
  auto dicts = [](int n) { return Repeat("{a=", n) + "x" + Repeat(";}", n); };
  // The strings file's own dictionary is one level.
  auto in_strings_file = [&](int n) { return "k = " + arrays(n) + ";"; };

  EXPECT_TRUE(ReadOpenStep(arrays(kMaxDepth)));
  EXPECT_TRUE(ReadOpenStep(dicts(kMaxDepth)));
  // One level fewer than the limit, since the implied outer dictionary takes the first: 1 + 511 =
  // 512.
  EXPECT_TRUE(ReadOpenStep(in_strings_file(kMaxDepth - 1)));

  const std::string kTooDeep = "text property list: nesting too deep at byte ";
  Result<Value> got = ReadOpenStep(arrays(kMaxDepth + 1));
  ASSERT_FALSE(got);
  // The error points at the first bracket over the limit. With 512 brackets before it, the 513th
  // stands at byte 512.
  EXPECT_EQ(got.error().text(), kTooDeep + std::to_string(kMaxDepth));
  got = ReadOpenStep(dicts(kMaxDepth + 1));
  ASSERT_FALSE(got);
  // The 513th brace follows 512 openings of three bytes, so it stands at byte 1536.
  EXPECT_EQ(got.error().text(), kTooDeep + std::to_string(3 * kMaxDepth));
  EXPECT_FALSE(ReadOpenStep(in_strings_file(kMaxDepth)));

  // Far past the limit and never closed: refused, not a stack overflow.
  EXPECT_FALSE(ReadOpenStep(Repeat("(", 1'000'000)));
  EXPECT_FALSE(ReadOpenStep(Repeat("{a=", 300'000)));
}

TEST(OpenStepReaderTest, RejectsEveryTruncatedDocument) {
  // Holds an escape, a comment, each bracket kind and several typed values, so that the cuts fall
  // inside each of them.
  const std::string doc =
      "// header\n{ name = \"D\\U00e9k\\n\"; /* c */ list = (a, 'b', <0fbd>, "
      "<*I-3>, <*R2.5>, <*BY>, <*D2001-01-01 00:00:00 +0000>, {}, ); }";
  // Shows that the whole document is valid, so the refusals below come from the cuts alone.
  ASSERT_TRUE(ReadOpenStep(doc));
  // Once the brace is in, every cut leaves the dictionary open.
  for (size_t n = doc.find('{') + 1; n < doc.size(); ++n) {
    // The view ends in the middle of a live buffer, with no NUL at the cut. A reader that ignored
    // the length would run on into the rest of the document.
    Result<Value> got = ReadOpenStep(std::string_view(doc).substr(0, n));
    ASSERT_FALSE(got) << "accepted: " << doc.substr(0, n);
    // rfind with position 0 can match only at the start, so this tests for the prefix.
    EXPECT_EQ(got.error().text().rfind("text property list: ", 0), 0u)
        << got.error().text();
  }
}

}  // namespace
}  // namespace corvane::plist
