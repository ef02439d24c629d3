/*
 * Turns the bytes of an XML property list into a Value tree by recursive descent. ReadXML checks
 * the size and gives the bytes to a Parser, whose cursor p_ only moves forward; Document,
 * ParseValue, DictBody and ArrayBody call one another and fill the tree in place. Each reading
 * method expects p_ at a certain spot and, on success, leaves it just past what it consumed. A
 * failure puts its message in error_ through Fail, and the false it returns travels up to Run,
 * which turns it into an Error. The free functions before the class convert the collected text of
 * scalars and report failure by false alone, so ParseValue supplies the message.
 */
#include "plist/xml_reader.h"

#include "base/utf8.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <system_error>
#include <utility>

#include "plist/reader.h"

namespace corvane::plist {

namespace {

// A new enumerator needs a name at the same position in kTagNames, a line in Classify and a case
// in ParseValue.
enum class Tag : uint8_t {
  kDict,
  kArray,
  kKey,
  kString,
  kInteger,
  kReal,
  kTrue,
  kFalse,
  kDate,
  kData,
  kPlist,
  kOther,
};

// Indexed by the numeric value of Tag, so the order must match the enumerators: Tag::kInteger is 4
// and picks "integer". The last entry is empty because kOther has no single name.
constexpr std::string_view kTagNames[] = {"dict", "array", "key",  "string", "integer", "real",
                                          "true", "false", "date", "data",   "plist",   ""};

std::string_view NameOf(Tag t) { return kTagNames[static_cast<size_t>(t)]; }

// Switching on the length first leaves at most five comparisons for a name. Matching is
// case-sensitive, so "Dict" becomes kOther and is refused later as an unknown element.
Tag Classify(std::string_view name) {
  switch (name.size()) {
    case 3:
      if (name == "key") return Tag::kKey;
      break;
    case 4:
      if (name == "dict") return Tag::kDict;
      if (name == "real") return Tag::kReal;
      if (name == "true") return Tag::kTrue;
      if (name == "date") return Tag::kDate;
      if (name == "data") return Tag::kData;
      break;
    case 5:
      if (name == "array") return Tag::kArray;
      if (name == "false") return Tag::kFalse;
      if (name == "plist") return Tag::kPlist;
      break;
    case 6:
      if (name == "string") return Tag::kString;
      break;
    case 7:
      if (name == "integer") return Tag::kInteger;
      break;
  }
  return Tag::kOther;
}

bool IsSpace(char c) { return c == ' ' || c == '\n' || c == '\t' || c == '\r'; }

// Bytes that may appear in an element or attribute name. Non-ASCII bytes
// count, so names in other scripts still parse (and are then refused as
// unknown elements, or ignored as attributes).
constexpr std::array<bool, 256> kNameChar = [] {
  std::array<bool, 256> t{};
  for (int c = 0; c < 256; ++c) {
    t[c] = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == ':' || c == '.' || c == '-' || c >= 0x80;
  }
  return t;
}();

// The cast matters where char is signed: byte 0xC3 would otherwise become a negative index.
bool IsNameChar(char c) { return kNameChar[static_cast<uint8_t>(c)]; }

// Base64 sextet values; the negative entries mark what else may appear.
constexpr int8_t kB64Invalid = -1, kB64Space = -2, kB64Pad = -3;
// One lookup per byte tells both kinds of answer apart by sign: 0 to 63 is a sextet, below zero a
// class of character. The table is filled with kB64Invalid first, so a byte not named afterwards
// is refused.
constexpr std::array<int8_t, 256> kBase64 = [] {
  std::array<int8_t, 256> t{};
  t.fill(kB64Invalid);
  constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (int i = 0; i < 64; ++i) t[static_cast<uint8_t>(kAlphabet[i])] = static_cast<int8_t>(i);
  for (char c : {' ', '\t', '\n', '\r'}) t[static_cast<uint8_t>(c)] = kB64Space;
  t['='] = kB64Pad;
  return t;
}();

// The result is a view into the caller's storage, so scratch_ must not change while a trimmed view
// of it is in use.
std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsSpace(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsSpace(s.back())) s.remove_suffix(1);
  return s;
}

// Takes an optional sign, an optional hex prefix and digits, so "0x1F" gives 31 and "-0x10" gives
// -16. The number is read as an unsigned magnitude first, which lets one path cover the whole
// range from INT64_MIN to UINT64_MAX. `out` is written only on success.
bool ParseInteger(std::string_view s, Integer* out) {
  bool negative = false;
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  int base = 10;
  // The prefix needs at least one character after it. A bare "0x" therefore stays decimal,
  // from_chars stops at the 'x', and the check on `end` refuses it.
  if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    base = 16;
    s.remove_prefix(2);
  }
  // from_chars takes no sign of its own for unsigned types, so a second
  // sign is refused here.
  if (s.empty()) return false;
  uint64_t magnitude = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), magnitude, base);
  // The error code catches overflow, as in 18446744073709551616, and text with no digits; the end
  // check catches leftovers, as in "1.5", where parsing stops at the point.
  if (ec != std::errc() || end != s.data() + s.size()) return false;
  if (!negative) {
    *out = Integer::Unsigned(magnitude);
    return true;
  }
  // This is 9223372036854775808, the magnitude of INT64_MIN, one more than INT64_MAX. The negation
  // below is done in unsigned arithmetic, where it wraps instead of overflowing, so this largest
  // magnitude comes out as INT64_MIN.
  constexpr uint64_t kMinMagnitude = static_cast<uint64_t>(INT64_MAX) + 1;
  if (magnitude > kMinMagnitude) return false;
  *out = Integer::Signed(static_cast<int64_t>(0 - magnitude));
  return true;
}

// The sign is taken off here because from_chars accepts a leading '-' but no '+'. Spellings of
// infinity and NaN are left to from_chars, which knows them in either case.
bool ParseReal(std::string_view s, double* out) {
  bool negative = false;
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  // Without this test "+-1" would pass, since from_chars would accept the remaining "-1".
  if (s.empty() || s[0] == '-' || s[0] == '+') return false;
  double d = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), d);
  // Checked before the range error, because from_chars reports where the number ended even when it
  // does not fit. So "1e999" goes on to become infinity while "1e999x" is refused.
  if (end != s.data() + s.size()) return false;
  if (ec == std::errc::result_out_of_range) {
    // from_chars leaves the value alone when it overflows or underflows;
    // strtod gives the usual infinity or zero.
    std::string copy(s);
    d = std::strtod(copy.c_str(), nullptr);
  } else if (ec != std::errc()) {
    return false;
  }
  *out = negative ? -d : d;
  return true;
}

bool ParseDate(std::string_view s, Date* out) {
  // "YYYY-MM-DDTHH:MM:SS.fffZ": the fraction is dropped, as our dates are
  // written in whole seconds anyway.
  constexpr size_t kWhole = 19;
  // The shortest match has 22 characters: 19 for the date and time, the point, one digit and 'Z'.
  // For "2020-01-02T03:04:05.75Z", 23 long, the fraction is the two characters from index 20,
  // "75". Text that does not fit this shape goes to FromISO8601 unchanged.
  if (s.size() > kWhole + 2 && s[kWhole] == '.' && s.back() == 'Z') {
    std::string_view fraction = s.substr(kWhole + 1, s.size() - kWhole - 2);
    for (char c : fraction) {
      if (c < '0' || c > '9') return false;
    }
    // Twenty characters with no terminator; the view below gets its length from sizeof, so the
    // array must stay exactly this size.
    char buf[kWhole + 1];
    std::memcpy(buf, s.data(), kWhole);
    buf[kWhole] = 'Z';
    return Date::FromISO8601(std::string_view(buf, sizeof buf), out);
  }
  return Date::FromISO8601(s, out);
}

// Decodes base64, skipping whitespace. Padding is optional, but once it
// starts only padding and whitespace may follow.
bool DecodeBase64(std::string_view s, std::string* out) {
  // An upper bound, since four characters give three bytes and a shorter tail gives at most two.
  // Whitespace and padding only make the real result smaller.
  out->reserve(s.size() / 4 * 3 + 3);
  uint32_t group = 0;
  int count = 0;
  bool padded = false;
  for (char c : s) {
    int8_t v = kBase64[static_cast<uint8_t>(c)];
    if (v >= 0) {
      if (padded) return false;
      // Each sextet is shifted in from the right, so after four of them `group` holds 24 bits,
      // written out as three bytes from the top down. The casts to char keep the low eight bits of
      // each shift.
      group = (group << 6) | static_cast<uint32_t>(v);
      if (++count == 4) {
        out->push_back(static_cast<char>(group >> 16));
        out->push_back(static_cast<char>(group >> 8));
        out->push_back(static_cast<char>(group));
        group = 0;
        count = 0;
      }
    } else if (v == kB64Pad) {
      padded = true;
    } else if (v != kB64Space) {
      return false;
    }
  }
  // Two or three sextets may be left over, with or without '='. "aGk" is 26, 6, 36, which makes
  // group 106916; shifted right by 10 it gives 104, 'h', and by 2 its low byte is 105, 'i'. The
  // spare low bits are dropped.
  switch (count) {
    case 0:
      return true;
    case 2:
      out->push_back(static_cast<char>(group >> 4));
      return true;
    case 3:
      out->push_back(static_cast<char>(group >> 10));
      out->push_back(static_cast<char>(group >> 2));
      return true;
    default:
      return false;  // a lone sextet cannot make a byte
  }
}

// What ReadStartTag keeps of a tag. When `empty` is set there is no content and no end tag, so
// callers must not go on to ReadText, DictBody or ArrayBody.
struct StartTag {
  Tag tag = Tag::kOther;
  bool empty = false;  // written <name/>
};

// Holds pointers into the caller's bytes and no copy, so the bytes must outlive it. They need not
// end in a NUL, which is why p_ is compared with end_ before a byte is read. An object serves for
// one Run, as nothing resets the cursor.
class Parser {
 public:
  explicit Parser(std::string_view bytes)
      : begin_(bytes.data()), p_(bytes.data()), end_(bytes.data() + bytes.size()) {}

  // On failure the partly built tree in `root` is discarded and only the message is returned.
  Result<Value> Run() {
    Value root;
    if (!Document(&root)) return Error(std::move(error_));
    return root;
  }

 private:
  // Records the first failure; always returns false so callers can write
  // `return Fail(...)`.
  [[gnu::cold, gnu::noinline]] bool Fail(const char* at, std::string_view what) {
    // This overwrites earlier text, so the message stays that of the first failure only because
    // callers return as soon as they see false. `what` must come from fixed text or kTagNames,
    // never from the input.
    error_ = "XML property list: ";
    error_ += what;
    error_ += " at byte ";
    error_ += std::to_string(at - begin_);
    return false;
  }

  size_t Left() const { return static_cast<size_t>(end_ - p_); }
  bool At(std::string_view s) const { return Left() >= s.size() && std::memcmp(p_, s.data(), s.size()) == 0; }
  void SkipSpace() {
    while (p_ < end_ && IsSpace(*p_)) ++p_;
  }

  // Moves past the next `close`, starting the search at p_; `open` is
  // where the construct began, for the message.
  bool SkipPast(std::string_view close, const char* open, std::string_view what) {
    // When nothing is found the cursor goes to the end, and the error points at `open`, which
    // tells the reader more than the end of the input would.
    size_t at = std::string_view(p_, Left()).find(close);
    if (at == std::string_view::npos) {
      p_ = end_;
      return Fail(open, what);
    }
    p_ += at + close.size();
    return true;
  }

  // Needs p_ at "<!--". Stepping over those four bytes before searching keeps the opening dashes
  // from counting as part of the close, so "<!-->" does not end itself.
  bool SkipComment() {
    const char* open = p_;
    p_ += 4;
    return SkipPast("-->", open, "unterminated comment");
  }
  // Needs p_ at "<?". The XML declaration is skipped this way too, so the encoding it names has no
  // effect on the reading.
  bool SkipProcessingInstruction() {
    const char* open = p_;
    p_ += 2;
    return SkipPast("?>", open, "unterminated processing instruction");
  }

  // Skips whitespace, comments and processing instructions.
  bool SkipMisc() {
    for (;;) {
      SkipSpace();
      // True means only that there is nothing more to skip: p_ may be at a tag, at text or at the
      // end, and callers must look. The length test also makes reading p_[1] below valid.
      if (Left() < 2 || *p_ != '<') return true;
      if (p_[1] == '?') {
        if (!SkipProcessingInstruction()) return false;
      } else if (p_[1] == '!' && At("<!--")) {
        if (!SkipComment()) return false;
      } else {
        return true;
      }
    }
  }

  // Skips a document-type declaration up to its closing '>', stepping over
  // quoted literals, and over the internal subset in brackets with the
  // comments and literals inside it (a '>' or quote in those ends nothing).
  bool SkipDoctype() {
    const char* open = p_;
    p_ += 9;  // "<!DOCTYPE"
    // For <!DOCTYPE plist [ <!ENTITY x "]>"> ]> the quoted "]>" is jumped over whole, the '>'
    // closing the entity is passed as an ordinary character because this flag is set, and the last
    // ']' clears it so that the final '>' ends the declaration.
    bool in_subset = false;
    while (p_ < end_) {
      char c = *p_;
      if (c == '"' || c == '\'') {
        const void* close = std::memchr(p_ + 1, c, Left() - 1);
        if (close == nullptr) break;
        p_ = static_cast<const char*>(close) + 1;
      } else if (in_subset && At("<!--")) {
        if (!SkipComment()) return false;
      } else if (in_subset && At("<?")) {
        if (!SkipProcessingInstruction()) return false;
      } else if (c == '[' && !in_subset) {
        in_subset = true;
        ++p_;
      } else if (c == ']' && in_subset) {
        in_subset = false;
        ++p_;
      } else if (c == '>' && !in_subset) {
        ++p_;
        return true;
      } else {
        ++p_;
      }
    }
    return Fail(open, "unterminated document type declaration");
  }

  bool Prolog() {
    if (At("\xEF\xBB\xBF")) p_ += 3;
    // The loop lets comments and instructions stand both before and after a declaration.
    for (;;) {
      if (!SkipMisc()) return false;
      if (!At("<!DOCTYPE")) return true;
      if (!SkipDoctype()) return false;
    }
  }

  // Reads "<name attr='v' ...>" or "<name .../>" with p_ at '<'.
  bool ReadStartTag(StartTag* t) {
    const char* open = p_;
    ++p_;
    const char* name = p_;
    while (p_ < end_ && IsNameChar(*p_)) ++p_;
    // An end tag, a CDATA section or a '<' followed by a space has no name character here, so they
    // all end in this message.
    if (p_ == name) return Fail(open, "expected an element");
    t->tag = Classify(std::string_view(name, static_cast<size_t>(p_ - name)));
    t->empty = false;
    for (;;) {
      SkipSpace();
      if (p_ >= end_) return Fail(open, "unterminated start tag");
      char c = *p_;
      if (c == '>') {
        ++p_;
        return true;
      }
      if (c == '/') {
        if (Left() < 2 || p_[1] != '>') return Fail(p_, "malformed start tag");
        p_ += 2;
        t->empty = true;
        return true;
      }
      // An attribute: name, '=', quoted value. Its content is ignored.
      const char* attr = p_;
      while (p_ < end_ && IsNameChar(*p_)) ++p_;
      if (p_ == attr) return Fail(p_, "malformed attribute");
      SkipSpace();
      if (p_ >= end_ || *p_ != '=') return Fail(p_, "malformed attribute");
      ++p_;
      SkipSpace();
      if (p_ >= end_ || (*p_ != '"' && *p_ != '\'')) return Fail(p_, "malformed attribute");
      // Only the same quote character that opened the value closes it, so x = "a>b" does not end
      // the tag at its '>'.
      const void* close = std::memchr(p_ + 1, *p_, Left() - 1);
      if (close == nullptr) return Fail(attr, "unterminated attribute value");
      p_ = static_cast<const char*>(close) + 1;
    }
  }

  // Reads "</name>" with p_ at "</"; the name must be `expected`'s.
  bool ReadEndTag(Tag expected) {
    const char* open = p_;
    p_ += 2;
    std::string_view want = NameOf(expected);
    // The short way for the usual form with no space before '>'. The strict comparison on Left()
    // guarantees that the byte after the name exists. Anything else, such as "</array >" or a
    // wrong name, takes the slower path below.
    if (Left() > want.size() && p_[want.size()] == '>' && std::memcmp(p_, want.data(), want.size()) == 0) {
      p_ += want.size() + 1;
      return true;
    }
    const char* name = p_;
    while (p_ < end_ && IsNameChar(*p_)) ++p_;
    // The whole name is compared, so "</plis>" does not pass for "</plist>". The message gives the
    // expected name and not the one found.
    if (std::string_view(name, static_cast<size_t>(p_ - name)) != want) {
      return Fail(open, "mismatched end tag, expected </" + std::string(want) + ">");
    }
    SkipSpace();
    if (p_ >= end_ || *p_ != '>') return Fail(open, "malformed end tag");
    ++p_;
    return true;
  }

  // Decodes the reference at p_ ('&') into `out`.
  bool ReadReference(std::string* out) {
    const char* amp = p_;
    ++p_;
    if (p_ < end_ && *p_ == '#') {
      ++p_;
      // Only a lower-case 'x' selects hexadecimal. In "&#X41;" the 'X' is no digit, so the
      // reference is refused as having none.
      bool hex = p_ < end_ && *p_ == 'x';
      if (hex) ++p_;
      // Stays at or below 0x110000 after each digit, so the largest product before the cap,
      // 0x110000 * 16 + 15, still fits in 32 bits.
      uint32_t cp = 0;
      const char* digits = p_;
      for (; p_ < end_; ++p_) {
        char c = *p_;
        uint32_t d;
        if (c >= '0' && c <= '9') {
          d = static_cast<uint32_t>(c - '0');
        } else if (hex && c >= 'a' && c <= 'f') {
          d = static_cast<uint32_t>(c - 'a' + 10);
        } else if (hex && c >= 'A' && c <= 'F') {
          d = static_cast<uint32_t>(c - 'A' + 10);
        } else {
          break;
        }
        // Saturate just past the last code point so long digit runs
        // cannot wrap around into a valid one.
        cp = std::min<uint32_t>(cp * (hex ? 16 : 10) + d, 0x110000);
      }
      if (p_ == digits || p_ >= end_ || *p_ != ';') return Fail(amp, "malformed character reference");
      ++p_;
      // Also catches the capped value 0x110000. These limits apply to references only; raw bytes
      // in the text are copied without them.
      if (cp == 0 || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) {
        return Fail(amp, "character reference to an invalid code point");
      }
      ::corvane::AppendUtf8(cp, out);
      return true;
    }
    // The longest known name has four letters, so reading a fifth is enough to know that there is
    // no match, and a long run of letters is not scanned.
    const char* name = p_;
    while (p_ < end_ && p_ - name < 5 && ((*p_ >= 'a' && *p_ <= 'z'))) ++p_;
    std::string_view n(name, static_cast<size_t>(p_ - name));
    if (p_ >= end_ || *p_ != ';') return Fail(amp, "unknown or malformed entity reference");
    ++p_;
    char c;
    if (n == "amp") {
      c = '&';
    } else if (n == "lt") {
      c = '<';
    } else if (n == "gt") {
      c = '>';
    } else if (n == "quot") {
      c = '"';
    } else if (n == "apos") {
      c = '\'';
    } else {
      return Fail(amp, "unknown or malformed entity reference");
    }
    out->push_back(c);
    return true;
  }

  // Appends the text content of the element `tag` to `out`, up to and
  // including its end tag, with p_ just past the start tag.
  bool ReadText(Tag tag, std::string* out) {
    const char* lt = nullptr;
    for (;;) {
      // `lt` is kept across references so text full of them is still
      // scanned once, not once per reference.
      if (lt == nullptr) {
        lt = static_cast<const char*>(std::memchr(p_, '<', Left()));
        if (lt == nullptr) {
          p_ = end_;
          return Fail(p_, "unexpected end of input inside <" + std::string(NameOf(tag)) + ">");
        }
      }
      // Looks no further than the next '<'. A '<' cannot be part of a reference, so ReadReference
      // fails rather than passing it, and `lt` never falls behind p_.
      const char* amp = static_cast<const char*>(std::memchr(p_, '&', static_cast<size_t>(lt - p_)));
      if (amp != nullptr) {
        out->append(p_, amp);
        p_ = amp;
        if (!ReadReference(out)) return false;
        continue;
      }
      out->append(p_, lt);
      p_ = lt;
      lt = nullptr;
      if (Left() >= 2 && p_[1] == '/') return ReadEndTag(tag);
      if (At("<!--")) {
        if (!SkipComment()) return false;
      } else if (At("<![CDATA[")) {
        const char* open = p_;
        p_ += 9;
        // The first "]]>" ends the section, so in "<![CDATA[a]]]]>" the content is "a]]". It is
        // copied as it stands, with no references decoded.
        size_t len = std::string_view(p_, Left()).find("]]>");
        if (len == std::string_view::npos) {
          p_ = end_;
          return Fail(open, "unterminated CDATA section");
        }
        out->append(p_, len);
        p_ += len + 3;
      } else if (At("<?")) {
        if (!SkipProcessingInstruction()) return false;
      } else {
        return Fail(p_, "unexpected element inside <" + std::string(NameOf(tag)) + ">");
      }
    }
  }

  // Reads the text of a number, date or data element into scratch_.
  bool ReadScalarText(const StartTag& t) {
    // Clearing keeps the capacity for the next scalar. The text lasts only until the next call. An
    // empty element leaves it empty, which booleans and <data> accept and numbers refuse.
    scratch_.clear();
    return t.empty || ReadText(t.tag, &scratch_);
  }

  // Reads what follows the start tag `t` into `out`, replacing what was there. `open` is where
  // that tag began, so a malformed value is reported at its element and not at its text.
  bool ParseValue(const StartTag& t, const char* open, Value* out, int depth) {
    // Tested before any content is read, so each recursive call is bounded. Scalars count as a
    // level as well: inside kMaxDepth arrays a <true/> is already one too deep.
    if (depth > kMaxDepth) return Fail(open, "nesting deeper than " + std::to_string(kMaxDepth) + " levels");
    switch (t.tag) {
      case Tag::kDict: {
        *out = Value(Dict{});
        // out->dict() is the dictionary stored just above, so the children are built in their
        // final place and not moved in later.
        return t.empty || DictBody(out->dict(), depth);
      }
      case Tag::kArray: {
        *out = Value(Array{});
        return t.empty || ArrayBody(out->array(), depth);
      }
      // A <key> is taken as text at the root or in an array; DictBody refuses one in the place of
      // a value before it gets here.
      case Tag::kKey:
      case Tag::kString: {
        std::string s;
        if (!t.empty && !ReadText(t.tag, &s)) return false;
        *out = Value(std::move(s));
        return true;
      }
      case Tag::kInteger: {
        if (!ReadScalarText(t)) return false;
        Integer i;
        if (!ParseInteger(Trim(scratch_), &i)) return Fail(open, "malformed or out-of-range <integer>");
        *out = Value(i);
        return true;
      }
      case Tag::kReal: {
        if (!ReadScalarText(t)) return false;
        double d = 0;
        if (!ParseReal(Trim(scratch_), &d)) return Fail(open, "malformed <real>");
        *out = Value(d);
        return true;
      }
      case Tag::kTrue:
      case Tag::kFalse: {
        if (!ReadScalarText(t)) return false;
        if (!Trim(scratch_).empty()) return Fail(open, "text inside a boolean");
        *out = Value(t.tag == Tag::kTrue);
        return true;
      }
      case Tag::kDate: {
        if (!ReadScalarText(t)) return false;
        Date date;
        if (!ParseDate(Trim(scratch_), &date)) return Fail(open, "malformed <date>");
        *out = Value(date);
        return true;
      }
      case Tag::kData: {
        if (!ReadScalarText(t)) return false;
        Data data;
        // Passed untrimmed, because the decoder skips whitespace wherever it stands.
        if (!DecodeBase64(scratch_, &data.bytes)) return Fail(open, "malformed base64 in <data>");
        *out = Value(std::move(data));
        return true;
      }
      case Tag::kPlist:
        return Fail(open, "<plist> inside a value");
      case Tag::kOther:
        break;
    }
    return Fail(open, "unknown element");
  }

  // After misc: the next thing must be a tag. Returns false with an error
  // at the end of input or on text.
  bool ExpectTag(std::string_view where) {
    if (!SkipMisc()) return false;
    if (p_ >= end_) return Fail(p_, "unexpected end of input inside " + std::string(where));
    if (*p_ != '<') return Fail(p_, "unexpected text inside " + std::string(where));
    return true;
  }
  // Looks only at the second byte, so it must follow a successful ExpectTag, which leaves p_ at a
  // '<'.
  bool AtEndTag() const { return Left() >= 2 && p_[1] == '/'; }

  bool DictBody(Dict* d, int depth) {
    for (;;) {
      if (!ExpectTag("<dict>")) return false;
      if (AtEndTag()) return ReadEndTag(Tag::kDict);
      const char* key_open = p_;
      StartTag t;
      if (!ReadStartTag(&t)) return false;
      if (t.tag != Tag::kKey) return Fail(key_open, "expected <key> inside <dict>");
      std::string key;
      if (!t.empty && !ReadText(Tag::kKey, &key)) return false;
      if (!ExpectTag("<dict>")) return false;
      if (AtEndTag()) return Fail(key_open, "<key> without a value");
      const char* open = p_;
      if (!ReadStartTag(&t)) return false;
      // Needed because ParseValue would read the second <key> as a string and the pairs after it
      // would shift by one.
      if (t.tag == Tag::kKey) return Fail(key_open, "<key> without a value");
      // Keys usually arrive sorted, which makes the end a good hint; a
      // repeated key lands on the old entry and its value is replaced.
      auto it = d->try_emplace(d->end(), std::move(key));
      // The entry is filled through its address; the recursion works on the value inside it and
      // adds nothing to `d` meanwhile.
      if (!ParseValue(t, open, &it->second, depth + 1)) return false;
    }
  }

  bool ArrayBody(Array* a, int depth) {
    for (;;) {
      if (!ExpectTag("<array>")) return false;
      if (AtEndTag()) return ReadEndTag(Tag::kArray);
      const char* open = p_;
      StartTag t;
      if (!ReadStartTag(&t)) return false;
      // The element is added empty and then filled in place. The pointer from back() stays good
      // because nothing more is appended to `a` until ParseValue returns.
      a->emplace_back();
      if (!ParseValue(t, open, &a->back(), depth + 1)) return false;
    }
  }

  // Reads the prolog, one root and whatever may trail it. Depth starts at 1 for the value itself,
  // so a <plist> around it does not use up a level.
  bool Document(Value* root) {
    if (!Prolog()) return false;
    if (p_ >= end_) return Fail(p_, "no root element");
    if (*p_ != '<') return Fail(p_, "unexpected text before the root element");
    const char* open = p_;
    StartTag t;
    if (!ReadStartTag(&t)) return false;
    if (t.tag == Tag::kPlist) {
      if (t.empty) return Fail(open, "<plist> without a value");
      if (!ExpectTag("<plist>")) return false;
      if (AtEndTag()) return Fail(open, "<plist> without a value");
      const char* value_open = p_;
      StartTag v;
      if (!ReadStartTag(&v)) return false;
      if (!ParseValue(v, value_open, root, 1)) return false;
      if (!ExpectTag("<plist>")) return false;
      if (!AtEndTag()) return Fail(p_, "more than one value inside <plist>");
      if (!ReadEndTag(Tag::kPlist)) return false;
    } else if (!ParseValue(t, open, root, 1)) {
      return false;
    }
    // Only whitespace, comments and instructions may follow the root; a second root or stray text
    // leaves p_ short of end_.
    if (!SkipMisc()) return false;
    if (p_ != end_) return Fail(p_, "unexpected content after the root element");
    return true;
  }

  // begin_ serves only to work out offsets in Fail. The order begin_ <= p_ <= end_ must hold, as
  // Left() casts the difference to an unsigned type.
  const char* begin_;
  const char* p_;
  const char* end_;
  std::string error_;
  std::string scratch_;  // reused for number, date and data text
};

}  // namespace

Result<Value> ReadXML(std::string_view bytes) {
  // Refused before any parsing. No single byte is to blame, so unlike the messages from Fail this
  // one names no offset.
  if (bytes.size() > kMaxBytes) {
    return Error("XML property list: input of " + std::to_string(bytes.size()) +
                 " bytes is over the limit of " + std::to_string(kMaxBytes) + " bytes");
  }
  return Parser(bytes).Run();
}

}  // namespace corvane::plist
