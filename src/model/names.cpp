/*
 * Turns bundle identifiers into names a person can read. AppName looks in its cache, then tries
 * the built-in table through AppleName, then cleans the dot-separated parts from last to first
 * with prettyPart until one yields a name. prettyPart drops stop words, one suffix, outer
 * separators and hexadecimal-like text, and splits what is left into capitalised words. The text
 * is walked as UTF-8 characters, and invalid bytes pass through unchanged. The name cache is the
 * only state that changes after its first use, and a mutex guards it.
 */
#include "model/names.h"

#include "base/utf8.h"

#include <locale.h>
#include <wctype.h>

#include <algorithm>
#include <array>
#include <mutex>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "model/widgets.h"

namespace corvane::model {

namespace {

// Keys must be lower case, because AppleName lowers the identifier before looking it up and a
// capital here would never match. The array size has to be raised with each added row.
constexpr std::array<std::pair<std::string_view, std::string_view>, 44> kAppleNames = {{
    {"com.apple.weather", "Weather"},
    {"com.apple.mobileslideshow", "Photos"},
    {"com.apple.mobiletimer", "Clock"},
    {"com.apple.findmy", "Find My"},
    {"com.apple.mobilecal", "Calendar"},
    {"com.apple.calendarwidget", "Calendar"},
    {"com.apple.reminders", "Reminders"},
    {"com.apple.music", "Music"},
    {"com.apple.news", "News"},
    {"com.apple.stocks", "Stocks"},
    {"com.apple.fitness", "Fitness"},
    {"com.apple.health", "Health"},
    {"com.apple.mobilenotes", "Notes"},
    {"com.apple.shortcuts", "Shortcuts"},
    {"com.apple.maps", "Maps"},
    {"com.apple.tips", "Tips"},
    {"com.apple.podcasts", "Podcasts"},
    {"com.apple.tv", "TV"},
    {"com.apple.home", "Home"},
    {"com.apple.batterycenter", "Batteries"},
    {"com.apple.batteries", "Batteries"},
    {"com.apple.screentimewidget", "Screen Time"},
    {"com.apple.screentime", "Screen Time"},
    {"com.apple.mobilemail", "Mail"},
    {"com.apple.mobilesms", "Messages"},
    {"com.apple.mobilephone", "Phone"},
    {"com.apple.passbook", "Wallet"},
    {"com.apple.mobilesafari", "Safari"},
    {"com.apple.camera", "Camera"},
    {"com.apple.preferences", "Settings"},
    {"com.apple.facetime", "FaceTime"},
    {"com.apple.mobileaddressbook", "Contacts"},
    {"com.apple.appstore", "App Store"},
    {"com.apple.ibooks", "Books"},
    {"com.apple.calculator", "Calculator"},
    {"com.apple.voicememos", "Voice Memos"},
    {"com.apple.journal", "Journal"},
    {"com.apple.freeform", "Freeform"},
    {"com.apple.translate", "Translate"},
    {"com.apple.measure", "Measure"},
    {"com.apple.magnifier", "Magnifier"},
    {"com.apple.documentsapp", "Files"},
    {"com.apple.bridge", "Watch"},
    {"com.apple.springboard", "Home Screen"},
}};

// Entries must be lower case, since IsStopWord lowers the part before comparing. They match a
// whole part only, so "main" does not affect "mainframe".
constexpr std::array<std::string_view, 18> kStopWords = {
    "app",
    "apps",
    "ios",
    "iphone",
    "ipad",
    "widget",
    "widgets",
    "widgetextension",
    "widgetsextension",
    "extension",
    "intents",
    "intentsextension",
    "intentsui",
    "mobile",
    "client",
    "main",
    "prod",
    "production",
};

// Order matters: the longer forms must be tried before the ones they end in.
constexpr std::array<std::string_view, 7> kSuffixes = {
    "WidgetsExtension", "WidgetExtension", "IntentsExtension", "-Extension", "Extension", "Widgets", "Widget",
};

// Bytes outside A-Z come back unchanged, so the bytes of a multi-byte UTF-8 character are never
// altered.
char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::string AsciiLower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), [](char c) { return AsciiLower(c); });
  return out;
}

bool IsStopWord(std::string_view part) {
  std::string lower = AsciiLower(part);
  return std::find(kStopWords.begin(), kStopWords.end(), lower) != kStopWords.end();
}

bool EndsWithIgnoringCase(std::string_view text, std::string_view suffix) {
  // Must come first: with a longer suffix the subtraction below would wrap around and substr would
  // throw.
  if (suffix.size() > text.size()) return false;
  std::string_view tail = text.substr(text.size() - suffix.size());
  return std::equal(tail.begin(), tail.end(), suffix.begin(),
                    [](char a, char b) { return AsciiLower(a) == AsciiLower(b); });
}

std::string_view CutSuffix(std::string_view part) {
  for (std::string_view suffix : kSuffixes) {
    // The strict comparison keeps a part that is nothing but the suffix. Returning at the first
    // match cuts one suffix at most: "FooWidgetWidget" becomes "FooWidget".
    if (suffix.size() < part.size() && EndsWithIgnoringCase(part, suffix)) {
      return part.substr(0, part.size() - suffix.size());
    }
  }
  return part;
}

std::string_view Trim(std::string_view text) {
  constexpr std::string_view kTrimmed = "-_ ";
  // For "__photo_" first is 2 and last is 6, which gives the five bytes of "photo". Text made only
  // of separators has no first and yields an empty view.
  size_t first = text.find_first_not_of(kTrimmed);
  if (first == std::string_view::npos) return {};
  size_t last = text.find_last_not_of(kTrimmed);
  return text.substr(first, last - first + 1);
}

// One character of a part: a decoded code point with its original bytes, or
// a single byte that is not valid UTF-8.
struct Char {
  char32_t code = 0;
  // Points into the text being decoded, so a Char must not outlive that text.
  std::string_view bytes;
  bool valid = false;
};

// Strict UTF-8: overlong forms, surrogates and values above U+10FFFF are
// invalid, so such bytes stay raw instead of becoming letters.
Char DecodeOne(std::string_view text) {
  uint32_t code = 0;
  size_t length = DecodeUtf8(text, 0, &code);
  // An invalid byte is taken alone, so Decode still moves forward by one byte and picks up again
  // at the next valid character. The text must not be empty, as its first byte is read here.
  if (length == 0) return {static_cast<unsigned char>(text[0]), text.substr(0, 1), false};
  return {code, text.substr(0, length), true};
}

std::vector<Char> Decode(std::string_view text) {
  std::vector<Char> chars;
  while (!text.empty()) {
    chars.push_back(DecodeOne(text));
    text.remove_prefix(chars.back().bytes.size());
  }
  return chars;
}

// An explicit locale rather than setlocale, which is process-wide and not
// thread-safe. Null when the system lacks it; callers then use ASCII rules.
locale_t Utf8Locale() {
  // Created once, on first use, and kept for the life of the process; the initialisation of a
  // local static is thread-safe.
  static const locale_t locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
  return locale;
}

enum class Kind { kUpper, kLower, kDigit, kOther };

// Digits are ASCII 0-9 only: glibc's digit class is ASCII-only anyway, and
// a fixed rule keeps the word split independent of the locale's data.
Kind Classify(const Char& c) {
  // Being neither upper nor lower case, a bad byte can neither start a word nor cause a split
  // after it.
  if (!c.valid) return Kind::kOther;
  if (c.code >= '0' && c.code <= '9') return Kind::kDigit;
  if (locale_t locale = Utf8Locale()) {
    const auto wide = static_cast<wint_t>(c.code);
    if (iswupper_l(wide, locale)) return Kind::kUpper;
    if (iswlower_l(wide, locale)) return Kind::kLower;
    return Kind::kOther;
  }
  if (c.code >= 'A' && c.code <= 'Z') return Kind::kUpper;
  if (c.code >= 'a' && c.code <= 'z') return Kind::kLower;
  return Kind::kOther;
}

void AppendCapitalized(std::string& out, const Char& c) {
  char32_t upper = c.code;
  if (c.valid) {
    if (locale_t locale = Utf8Locale()) {
      upper = static_cast<char32_t>(towupper_l(static_cast<wint_t>(c.code), locale));
    } else if (c.code >= 'a' && c.code <= 'z') {
      upper = c.code - 'a' + 'A';
    }
  }
  // A character without a different capital, or an invalid byte, is copied from its original
  // bytes, so nothing is encoded anew unless it really changed.
  if (upper == c.code) {
    out += c.bytes;
  } else {
    ::corvane::AppendUtf8(static_cast<uint32_t>(upper), &out);
  }
}

// Whether the uppercase letter at `i` begins a word of its own: after a
// lowercase letter or a digit ("photoEditor", "2048Game"), or as the last
// capital of an acronym that precedes a word ("ABCTest").
bool StartsWord(const std::vector<Char>& chars, size_t i) {
  // Needs i to be at least 1. SplitWords ensures this by asking only when the current word already
  // holds a character.
  Kind before = Classify(chars[i - 1]);
  if (before == Kind::kLower || before == Kind::kDigit) return true;
  // In "ABCTest" the T follows a capital and precedes "e", so it starts a word and gives "ABC
  // Test"; B and C are followed by capitals and stay in the acronym.
  return before == Kind::kUpper && i + 1 < chars.size() && Classify(chars[i + 1]) == Kind::kLower;
}

std::vector<std::string> SplitWords(std::string_view text) {
  std::vector<Char> chars = Decode(text);
  std::vector<std::string> words;
  std::string current;
  auto finish = [&] {
    // Skipping empty words means that a run such as "__--" separates only once and Join never sees
    // an empty word.
    if (!current.empty()) words.push_back(std::move(current));
    current.clear();
  };
  for (size_t i = 0; i < chars.size(); ++i) {
    const Char& c = chars[i];
    if (c.valid && (c.code == '-' || c.code == '_')) {
      finish();
      continue;
    }
    // Blanks are not separators here, so "my tool" stays one word and becomes "My tool". Only the
    // first character of each word is capitalised; the rest keeps its bytes, as in "My APP Name".
    if (!current.empty() && Classify(c) == Kind::kUpper && StartsWord(chars, i)) finish();
    if (current.empty()) {
      AppendCapitalized(current, c);
    } else {
      current += c.bytes;
    }
  }
  finish();
  return words;
}

std::string Join(const std::vector<std::string>& words) {
  std::string out;
  for (const std::string& word : words) {
    if (!out.empty()) out += ' ';
    out += word;
  }
  return out;
}

}  // namespace

std::string AppleName(std::string_view bundle) {
  static const std::unordered_map<std::string_view, std::string_view> table(kAppleNames.begin(),
                                                                            kAppleNames.end());
  // Has to stay alive during the loop, because prefix is a view into it.
  std::string key = AsciiLower(bundle);
  std::string_view prefix = key;
  while (true) {
    if (auto it = table.find(prefix); it != table.end()) return std::string(it->second);
    size_t dot = prefix.rfind('.');
    if (dot == std::string_view::npos) return "";
    // Cuts whole dotted parts only: "com.apple.weather.weatherwidget" shortens to
    // "com.apple.weather" and matches, while "com.apple.weatherx" shortens to "com.apple" and then
    // "com" and finds nothing.
    prefix = prefix.substr(0, dot);
  }
}

namespace {

std::string DeriveAppName(std::string_view bundle) {
  if (bundle.empty()) return "";
  if (std::string builtin = AppleName(bundle); !builtin.empty()) return builtin;
  if (bundle.find(' ') != std::string_view::npos) return std::string(bundle);
  std::string_view rest = bundle;
  // For "com.example.client" the part "client" is a stop word and cleans to nothing, so the next
  // part to the left gives "Example".
  while (true) {
    size_t dot = rest.rfind('.');
    std::string_view part = dot == std::string_view::npos ? rest : rest.substr(dot + 1);
    if (std::string name = prettyPart(part); !name.empty()) return name;
    if (dot == std::string_view::npos) return "App";
    rest = rest.substr(0, dot);
  }
}

}  // namespace

// Names are derived for every unnamed tile of every state view, always for
// the same few hundred bundles, so they are remembered. The cache is
// bounded because bundle ids come from outside.
std::string AppName(std::string_view bundle) {
  static constexpr size_t kMaxRemembered = 4096;
  static std::mutex mu;
  static std::unordered_map<std::string, std::string> remembered;
  {
    // The lock is released before the name is derived. Two threads may then derive the same name
    // at once, which is harmless: the results are equal and emplace keeps the first.
    std::lock_guard<std::mutex> lock(mu);
    auto it = remembered.find(std::string(bundle));
    if (it != remembered.end()) return it->second;
  }
  std::string name = DeriveAppName(bundle);
  std::lock_guard<std::mutex> lock(mu);
  // A full cache is emptied as a whole; the names are simply derived again when next asked for.
  if (remembered.size() >= kMaxRemembered) remembered.clear();
  remembered.emplace(bundle, name);
  return name;
}

std::string prettyPart(std::string_view part) {
  if (IsStopWord(part)) return "";
  std::string_view rest = Trim(CutSuffix(part));
  // The stop-word test is repeated on the cut text because "WidgetWidget" leaves "Widget". The
  // hexadecimal test also waits for the trimming, so that "_deadbeef_" is recognised.
  if (rest.empty() || IsStopWord(rest) || isHexish(rest)) return "";
  return Join(SplitWords(rest));
}

bool isHexish(std::string_view text) {
  if (text.size() <= 7) return false;
  return std::all_of(text.begin(), text.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || c == '-';
  });
}

std::string WidgetLabel(const plist::Value& widget) {
  std::string bundle = WidgetBundle(widget);
  if (!bundle.empty()) {
    std::string name = AppName(bundle);
    // "App" is what AppName gives when no part carries a name, so it is treated here as no name at
    // all.
    if (!name.empty() && name != "App") return name;
  }
  return "Widget";
}

}  // namespace corvane::model
