/*
 * Parses text property lists in the OpenStep style, including GNUstep's typed values and
 * brace-less strings files, into a Value. ParseDocument starts a recursive descent in which all
 * methods share one cursor, `pos_`: a reader of a token starts on its first byte and leaves the
 * cursor just past its last. Space and comments are skipped between tokens, by the callers of the
 * token readers. An error carries a byte position and is handed up at once, so no partial value
 * comes back.
 */
#include "plist/openstep.h"

#include "base/utf8.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <optional>
#include <string>
#include <system_error>
#include <utility>

namespace corvane::plist {

namespace {

// `at` counts from zero. For something left unterminated, callers pass where it opened, which is
// more useful than the end of the text.
Error Fail(std::string_view what, size_t at) {
  std::string text = "text property list: ";
  text += what;
  text += " at byte ";
  text += std::to_string(at);
  return Error(std::move(text));
}

// Names a byte for a message; raw control or non-ASCII bytes would garble
// it, so those are shown in hex.
std::string Describe(char c) {
  // The range starts above the space, so a space is shown as "byte 0x20" and a newline as "byte
  // 0x0a".
  if (c >= 0x21 && c <= 0x7e) return std::string("'") + c + "'";
  static constexpr char kHex[] = "0123456789abcdef";
  auto b = static_cast<unsigned char>(c);
  return std::string("byte 0x") + kHex[b >> 4] + kHex[b & 15];
}

std::string Unexpected(char c) { return "unexpected " + Describe(c); }

// The range from tab to carriage return also takes in line feed, vertical tab and form feed.
bool IsSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

bool IsUnquoted(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
         (c >= '0' && c <= '9') || c == '_' || c == '$' || c == '+' ||
         c == '/' || c == ':' || c == '.' || c == '-';
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

char SimpleEscape(char c) {
  switch (c) {
    case 'a':
      return '\a';
    case 'b':
      return '\b';
    case 'f':
      return '\f';
    case 'n':
      return '\n';
    case 'r':
      return '\r';
    case 't':
      return '\t';
    case 'v':
      return '\v';
    default:
      return c;  // \\ \" \' and unknown escapes alike
  }
}

Result<Value> ReadTypedInteger(std::string_view body, size_t at) {
  // The sign is taken off by hand because from_chars reads no sign into an unsigned type. A second
  // sign, as in "+-5", is therefore malformed.
  bool negative = !body.empty() && body[0] == '-';
  if (!body.empty() && (body[0] == '-' || body[0] == '+')) {
    body.remove_prefix(1);
  }
  uint64_t magnitude = 0;
  auto [end, ec] =
      std::from_chars(body.data(), body.data() + body.size(), magnitude);
  // Tested before the range, since from_chars passes over all the digits even when they overflow:
  // "9x" is malformed, while a number of thirty digits is out of range. The test for empty is
  // needed because an empty body would also end where it should.
  if (body.empty() || end != body.data() + body.size()) {
    return Fail("malformed <*I> integer", at);
  }
  // Negative values go down to -2^63 and others up to 2^64 - 1, so the two signs have different
  // limits.
  constexpr uint64_t kMinMagnitude = uint64_t{1} << 63;
  if (ec == std::errc::result_out_of_range ||
      (negative && magnitude > kMinMagnitude)) {
    return Fail("<*I> integer out of range", at);
  }
  // Modular negation, so -2^63 comes out exact.
  if (negative) {
    return Value(Integer::Signed(static_cast<int64_t>(0 - magnitude)));
  }
  return Value(Integer::Unsigned(magnitude));
}

Result<Value> ReadTypedReal(std::string_view body, size_t at) {
  // from_chars takes no leading '+', but writers may put one there.
  if (body.size() > 1 && body[0] == '+' && body[1] != '-') {
    // "+-1" does not get here; it keeps its plus and is refused as malformed.
    body.remove_prefix(1);
  }
  double d = 0;
  auto [end, ec] = std::from_chars(body.data(), body.data() + body.size(), d);
  if (body.empty() || end != body.data() + body.size()) {
    return Fail("malformed <*R> real", at);
  }
  if (ec == std::errc::result_out_of_range) {
    return Fail("<*R> real out of range", at);
  }
  return Value(d);
}

// The caller guarantees that `n` characters exist from `at`. `out` is written only if all of them
// are digits.
bool ReadDigits(std::string_view s, size_t at, size_t n, int* out) {
  int v = 0;
  for (size_t i = at; i < at + n; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    v = v * 10 + (s[i] - '0');
  }
  *out = v;
  return true;
}

// Days from 1970-01-01 in the Gregorian calendar. For 2001-01-01 the shifted year is 2000, so
// `era` is 5, `yoe` 0, `doy` and `doe` 306, and the result 5 * 146097 + 306 - 719468 = 11323.
int64_t DaysFromCivil(int64_t y, int m, int d) {
  // Years are counted from March, which puts the leap day at the end and keeps it out of the month
  // lengths.
  y -= m <= 2;
  // Division truncates towards zero, so negative years are shifted to round down. January of year
  // 0 needs this, as its shifted year is -1.
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

// The month must be 1 to 12, because it indexes the table; ParseDateBody tests the month before it
// calls this.
int DaysInMonth(int y, int m) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30,
                                  31, 31, 30, 31, 30, 31};
  bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  return m == 2 && leap ? 29 : kDays[m - 1];
}

// "YYYY-MM-DD hh:mm:ss +hhmm", the layout GNUstep writes.
std::optional<double> ParseDateBody(std::string_view s) {
  // The length comes first, since it makes every fixed index below valid.
  if (s.size() != 25 || s[4] != '-' || s[7] != '-' || s[10] != ' ' ||
      s[13] != ':' || s[16] != ':' || s[19] != ' ' ||
      (s[20] != '+' && s[20] != '-')) {
    return std::nullopt;
  }
  int y, mo, d, h, mi, sec, oh, om;
  if (!ReadDigits(s, 0, 4, &y) || !ReadDigits(s, 5, 2, &mo) ||
      !ReadDigits(s, 8, 2, &d) || !ReadDigits(s, 11, 2, &h) ||
      !ReadDigits(s, 14, 2, &mi) || !ReadDigits(s, 17, 2, &sec) ||
      !ReadDigits(s, 21, 2, &oh) || !ReadDigits(s, 23, 2, &om)) {
    return std::nullopt;
  }
  // Second 60 is let through for leap seconds and counts as the first second of the next minute.
  if (mo < 1 || mo > 12 || d < 1 || d > DaysInMonth(y, mo) || h > 23 ||
      mi > 59 || sec > 60 || oh > 23 || om > 59) {
    return std::nullopt;
  }
  // An offset east of Greenwich is positive and is subtracted to reach UTC: 2001-01-01 01:00:00
  // +0100 gives 3600 - 3600 = 0, the reference moment of the result.
  int64_t offset = (oh * 3600 + om * 60) * (s[20] == '-' ? -1 : 1);
  int64_t days = DaysFromCivil(y, mo, d) - DaysFromCivil(2001, 1, 1);
  return static_cast<double>(days * 86400 + h * 3600 + mi * 60 + sec - offset);
}

class Parser {
 public:
  explicit Parser(std::string_view text) : text_(text) {}

  Result<Value> ParseDocument();

 private:
  bool AtEnd() const { return pos_ >= text_.size(); }
  Result<void> SkipSpace();
  Result<void> Expect(char c, std::string_view what);
  Result<Value> ParseValue(int depth);
  Result<Value> ParseArray(int depth);
  Result<Value> ParseDict(int depth);
  [[gnu::noinline]] Result<Value> ParseScalar();
  Result<void> ParseEntries(Dict* dict, int depth, std::optional<size_t> brace);
  [[gnu::noinline]] Result<std::string> ParseKey();
  std::string ParseUnquoted();
  Result<std::string> ParseQuoted();
  void ParseEscape(std::string* out);
  uint32_t ReadHex4();
  void AppendUtf16Escape(std::string* out);
  Result<Value> ParseAngle();
  Result<Value> ParseData(size_t open);
  Result<Value> ParseTyped(size_t open);

  // A view, so the text must outlive the parser; the values built from it hold their own copies.
  std::string_view text_;
  size_t pos_ = 0;
};

Result<Value> Parser::ParseDocument() {
  TRY(SkipSpace());
  // Text holding only whitespace and comments is an empty strings file.
  if (AtEnd()) return Value(Dict{});
  Value root = TRY(ParseValue(0));
  TRY(SkipSpace());
  if (AtEnd()) return root;
  // In `a = b;` the first pass reads `a` as a complete root and stops at the equals sign. Only a
  // string can be such a key, so after an array or dictionary the extra text is an error.
  if (!root.is_string()) {
    return Fail("unexpected data after the root value", pos_);
  }
  // A string followed by more text is the first key of a strings file:
  // read the whole text again as the inside of a dictionary.
  pos_ = 0;
  Dict dict;
  // The implied dictionary counts as level 1, just as one with braces would.
  TRY(ParseEntries(&dict, 1, std::nullopt));
  return Value(std::move(dict));
}

Result<void> Parser::SkipSpace() {
  while (!AtEnd()) {
    if (IsSpace(text_[pos_])) {
      ++pos_;
      continue;
    }
    // A slash that starts no comment is left in place, because it can begin an unquoted string
    // such as /usr/bin.
    if (text_[pos_] != '/' || pos_ + 1 >= text_.size()) return {};
    char next = text_[pos_ + 1];
    if (next == '/') {
      // A comment on the last line may have no line end; the minimum then turns npos into the end
      // of the text.
      pos_ = std::min(text_.find_first_of("\r\n", pos_), text_.size());
    } else if (next == '*') {
      size_t close = text_.find("*/", pos_ + 2);
      if (close == std::string_view::npos) {
        return Fail("unterminated comment", pos_);
      }
      pos_ = close + 2;
    } else {
      return {};
    }
  }
  return {};
}

Result<void> Parser::Expect(char c, std::string_view what) {
  TRY(SkipSpace());
  if (AtEnd() || text_[pos_] != c) return Fail(what, pos_);
  ++pos_;
  return {};
}

// `depth` is the number of containers already open, so each container is passed one more and
// checks the limit itself.
Result<Value> Parser::ParseValue(int depth) {
  TRY(SkipSpace());
  if (AtEnd()) return Fail("unexpected end of input", pos_);
  if (text_[pos_] == '{') return ParseDict(depth + 1);
  if (text_[pos_] == '(') return ParseArray(depth + 1);
  return ParseScalar();
}

// Kept out of line: inlined into ParseValue, its locals would widen every
// level of the recursion, several times over in sanitizer builds.
Result<Value> Parser::ParseScalar() {
  char c = text_[pos_];
  if (c == '<') return ParseAngle();
  if (c == '"' || c == '\'') return Value(TRY(ParseQuoted()));
  if (IsUnquoted(c)) return Value(ParseUnquoted());
  return Fail(Unexpected(c), pos_);
}

// `depth` counts this container, so the recursion never goes past
// kMaxDepth levels of ParseValue.
Result<Value> Parser::ParseArray(int depth) {
  if (depth > kMaxDepth) return Fail("nesting too deep", pos_);
  size_t open = pos_++;
  Array items;
  for (;;) {
    TRY(SkipSpace());
    if (AtEnd()) return Fail("unterminated array", open);
    // Looking for the bracket here as well as after a value allows both `()` and a trailing comma,
    // as in `(a,)`. A comma with no value before it fails in ParseValue.
    if (text_[pos_] == ')') break;
    items.push_back(TRY(ParseValue(depth)));
    TRY(SkipSpace());
    if (AtEnd()) return Fail("unterminated array", open);
    if (text_[pos_] == ')') break;
    if (text_[pos_] != ',') return Fail("expected ',' or ')' in array", pos_);
    ++pos_;
  }
  ++pos_;
  return Value(std::move(items));
}

Result<Value> Parser::ParseDict(int depth) {
  if (depth > kMaxDepth) return Fail("nesting too deep", pos_);
  size_t brace = pos_++;
  Dict dict;
  TRY(ParseEntries(&dict, depth, brace));
  return Value(std::move(dict));
}

// Reads `key = value;` pairs up to the brace closing the one at `brace`,
// or, for a strings file (no brace), to the end of the text.
Result<void> Parser::ParseEntries(Dict* dict, int depth,
                                  std::optional<size_t> brace) {
  for (;;) {
    TRY(SkipSpace());
    if (AtEnd()) {
      if (brace) return Fail("unterminated dictionary", *brace);
      return {};
    }
    // Without an opening brace a closing one is not an end, and ParseKey then refuses it.
    if (brace && text_[pos_] == '}') {
      ++pos_;
      return {};
    }
    std::string key = TRY(ParseKey());
    TRY(Expect('=', "expected '=' after dictionary key"));
    Value value = TRY(ParseValue(depth));
    // The semicolon is required after the last pair too.
    TRY(Expect(';', "expected ';' after dictionary value"));
    // A repeated key keeps its last value.
    dict->insert_or_assign(std::move(key), std::move(value));
  }
}

// Out of line for the same reason as ParseScalar.
Result<std::string> Parser::ParseKey() {
  char c = text_[pos_];
  if (c == '"' || c == '\'') return ParseQuoted();
  if (IsUnquoted(c)) return ParseUnquoted();
  return Fail("expected a dictionary key, " + Unexpected(c), pos_);
}

// Callers have checked the first byte, so the result is not empty. Numbers get no special
// treatment: 42 becomes the string "42".
std::string Parser::ParseUnquoted() {
  size_t start = pos_;
  while (!AtEnd() && IsUnquoted(text_[pos_])) ++pos_;
  return std::string(text_.substr(start, pos_ - start));
}

Result<std::string> Parser::ParseQuoted() {
  size_t open = pos_;
  char quote = text_[pos_++];
  std::string out;
  for (;;) {
    size_t run = pos_;
    while (!AtEnd() && text_[pos_] != quote && text_[pos_] != '\\') ++pos_;
    // Plain text is copied in whole runs between escapes. The other kind of quote is ordinary text
    // here, as only the opening one ends the string.
    out.append(text_.substr(run, pos_ - run));
    if (AtEnd()) return Fail("unterminated string", open);
    // Steps over the byte that stopped the run; if it was not the quote it was a backslash, and an
    // escape must follow.
    if (text_[pos_++] == quote) return out;
    if (AtEnd()) return Fail("unterminated string", open);
    ParseEscape(&out);
  }
}

// Called just past a backslash, with at least one byte left.
void Parser::ParseEscape(std::string* out) {
  char c = text_[pos_++];
  if (c == 'U') {
    AppendUtf16Escape(out);
  } else if (c >= '0' && c <= '7') {
    // Up to three octal digits are read: \101 is 65, the letter A, and \777 is 511, which is cut
    // to 255.
    uint32_t v = static_cast<uint32_t>(c - '0');
    for (int i = 0;
         i < 2 && !AtEnd() && text_[pos_] >= '0' && text_[pos_] <= '7'; ++i) {
      v = v * 8 + static_cast<uint32_t>(text_[pos_++] - '0');
    }
    // Three octal digits can exceed a byte; like the original writers,
    // keep the low eight bits and read them as Latin-1.
    ::corvane::AppendUtf8(v & 0xff, out);
  } else {
    out->push_back(SimpleEscape(c));
  }
}

// Up to four hex digits; none at all reads as zero.
uint32_t Parser::ReadHex4() {
  uint32_t v = 0;
  // Stops at the first byte that is not a hex digit, so \U41 before a space is the letter A, but
  // hex letters right after it would be taken into the number.
  for (int i = 0; i < 4 && !AtEnd() && HexValue(text_[pos_]) >= 0; ++i) {
    v = v * 16 + static_cast<uint32_t>(HexValue(text_[pos_++]));
  }
  return v;
}

// \U escapes are UTF-16 code units: a high surrogate pairs with a directly
// following \U low surrogate. A lone half has no UTF-8 form, so it becomes
// U+FFFD.
void Parser::AppendUtf16Escape(std::string* out) {
  constexpr uint32_t kReplacement = 0xfffd;
  uint32_t unit = ReadHex4();
  // A low half that comes first has nothing to pair with; one that follows a high half is read
  // further down and does not pass here.
  if (unit >= 0xdc00 && unit <= 0xdfff) unit = kReplacement;
  if (unit >= 0xd800 && unit <= 0xdbff) {
    // If the next escape is not a low half, the cursor goes back so that it is read on its own:
    // \Ud83d\U0041 gives U+FFFD and then A.
    size_t save = pos_;
    uint32_t low = 0;
    if (text_.substr(pos_, 2) == "\\U") {
      pos_ += 2;
      low = ReadHex4();
    }
    if (low >= 0xdc00 && low <= 0xdfff) {
      // Each half carries ten bits: d83d and de00 give 0x10000 + 0xf400 + 0x200 = 0x1f600.
      unit = 0x10000 + ((unit - 0xd800) << 10) + (low - 0xdc00);
    } else {
      pos_ = save;
      unit = kReplacement;
    }
  }
  ::corvane::AppendUtf8(unit, out);
}

Result<Value> Parser::ParseAngle() {
  size_t open = pos_++;
  // The asterisk must follow the bracket directly; after a space it would be read as data and
  // refused.
  if (!AtEnd() && text_[pos_] == '*') return ParseTyped(open);
  return ParseData(open);
}

Result<Value> Parser::ParseData(size_t open) {
  Data data;
  for (;;) {
    while (!AtEnd() && IsSpace(text_[pos_])) ++pos_;
    if (AtEnd()) return Fail("unterminated data", open);
    if (text_[pos_] == '>') break;
    int hi = HexValue(text_[pos_]);
    if (hi < 0) return Fail(Unexpected(text_[pos_]) + " in data", pos_);
    if (++pos_ >= text_.size()) return Fail("unterminated data", open);
    int lo = HexValue(text_[pos_]);
    if (lo < 0) {
      if (text_[pos_] == '>' || IsSpace(text_[pos_])) {
        return Fail("odd number of hex digits in data", pos_);
      }
      return Fail(Unexpected(text_[pos_]) + " in data", pos_);
    }
    data.bytes.push_back(static_cast<char>(hi << 4 | lo));
    ++pos_;
  }
  ++pos_;
  return Value(std::move(data));
}

Result<Value> Parser::ParseTyped(size_t open) {
  size_t close = text_.find('>', pos_);
  if (close == std::string_view::npos) {
    return Fail("unterminated typed value", open);
  }
  // The cursor is on the asterisk, so this is `<*>`. Past this test a type letter exists and the
  // body length below cannot go negative: in `<*I5>` the closing bracket is at 4 and the cursor at
  // 1, leaving one byte, "5".
  if (close == pos_ + 1) return Fail("empty typed value", open);
  char type = text_[pos_ + 1];
  std::string_view body = text_.substr(pos_ + 2, close - pos_ - 2);
  // The cursor moves on before the body is read, so errors in the body are reported at the opening
  // bracket.
  pos_ = close + 1;
  switch (type) {
    case 'I':
      return ReadTypedInteger(body, open);
    case 'R':
      return ReadTypedReal(body, open);
    case 'B':
      if (body == "Y" || body == "N") return Value(body == "Y");
      return Fail("malformed <*B> boolean", open);
    case 'D':
      if (auto seconds = ParseDateBody(body)) return Value(Date{*seconds});
      return Fail("malformed <*D> date", open);
    default:
      return Fail("unknown typed value kind " + Describe(type), open);
  }
}

}  // namespace

Result<Value> ReadOpenStep(std::string_view text) {
  return Parser(text).ParseDocument();
}

}  // namespace corvane::plist
