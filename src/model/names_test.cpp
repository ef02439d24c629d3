/*
 * Pins the naming rules with tables of labelled inputs and expected names. The tests go from the
 * built-in table and whole identifiers down to the cleaning of a single part, then to Unicode
 * text, invalid bytes, the hexadecimal check and widgets. Each table runs in one loop that prints
 * the label on a mismatch, so one failing row does not hide the others.
 */
#include "model/names.h"

#include <gtest/gtest.h>
#include <locale.h>

#include "model/test_items.h"

namespace corvane::model {
namespace {

// The label is printed when a row fails, so it should say which rule the row covers.
struct NameCase {
  const char* label;
  std::string input;
  std::string want;
};

// A prefix must end at a dot: "com.apple.tv.a.b.c" is cut three times down to "com.apple.tv", but
// "com.apple.weatherx" matches nothing. A trailing dot only adds an empty last part, which the
// first cut removes.
TEST(NamesTest, AppleNameMatchesTheIdentifierOrItsLongestKnownPrefix) {
  const NameCase cases[] = {
      {"exact row", "com.apple.mobileslideshow", "Photos"},
      {"name is not derived from the id", "com.apple.bridge", "Watch"},
      {"two-word name", "com.apple.springboard", "Home Screen"},
      {"inner capital kept", "com.apple.facetime", "FaceTime"},
      {"all-caps name", "com.apple.tv", "TV"},
      {"widget row", "com.apple.screentimewidget", "Screen Time"},
      {"upper-case identifier", "COM.APPLE.MAPS", "Maps"},
      {"widget kind under an app", "com.apple.weather.WeatherWidget", "Weather"},
      {"several levels cut", "com.apple.tv.a.b.c", "TV"},
      {"trailing dot", "com.apple.news.", "News"},
      {"longer prefix wins", "com.apple.screentimewidget.x", "Screen Time"},
      {"prefix of a row is not a match", "com.apple.weatherx", ""},
      {"unknown apple app", "com.apple.unknownthing", ""},
      {"vendor prefix alone", "com.apple", ""},
      {"third party", "com.example.maps", ""},
      {"empty", "", ""},
  };
  for (const NameCase& c : cases) EXPECT_EQ(AppleName(c.input), c.want) << c.label;
}

// Follows the order of the rules: built-in table, then a blank anywhere in the identifier, then
// the parts from the right. In "app.widget.-_-" the last part is only separators and the other two
// are stop words, so the generic "App" remains.
TEST(NamesTest, AppNameDerivesANameFromTheIdentifier) {
  // The row with a blank shows that this rule precedes the split at dots: "com.example.my tool"
  // comes back whole and not as "My tool".
  const NameCase cases[] = {
      {"empty", "", ""},
      {"built-in", "com.apple.mobilecal", "Calendar"},
      {"built-in by prefix", "com.apple.weather.widget", "Weather"},
      {"apple but not in the table", "com.apple.unknownthing", "Unknownthing"},
      {"stop word skipped", "com.example.client", "Example"},
      {"suffix then camel case", "com.example.myapp.MyAppWidgetsExtension", "My App"},
      {"underscore", "com.example.photo_editor", "Photo Editor"},
      {"dash", "com.example.photo-editor", "Photo Editor"},
      {"hexadecimal part skipped", "com.example.3f9a2b7c1d", "Example"},
      {"short hex-looking part kept", "com.example.abc", "Abc"},
      {"app stop word", "com.example.app", "Example"},
      {"only a stop word", "app", "App"},
      {"every part empty", "app.widget.-_-", "App"},
      {"blanks mean it is already a name", "My Great Tool", "My Great Tool"},
      {"blank wins over cleaning", "com.example.my tool", "com.example.my tool"},
      {"empty parts skipped", "com.example..", "Example"},
      {"single part", "photoEditor", "Photo Editor"},
      {"widget part", "com.example.ClockWidget", "Clock"},
  };
  for (const NameCase& c : cases) EXPECT_EQ(AppName(c.input), c.want) << c.label;
}

// Rows here call prettyPart directly, so an empty result means that the part carries no name; the
// fallback to "App" belongs to AppName.
TEST(NamesTest, PrettyPartCleansOnePart) {
  // Several rows pin the order of the steps. "deadbeefWidget" is hexadecimal only once its suffix
  // is gone, and "_Widget" is empty only after both the cut and the trim. "deadbee" has seven
  // characters, one too few to count as hexadecimal.
  const NameCase cases[] = {
      // Stop words, whole part, any case.
      {"stop word", "Widget", ""},
      {"stop word upper case", "IPHONE", ""},
      {"stop word is whole-part only", "mainframe", "Mainframe"},
      // Suffixes: at most one, never the whole part.
      {"widget suffix", "ClockWidget", "Clock"},
      {"suffix any case", "clockWIDGETS", "Clock"},
      {"longest suffix first", "NotesWidgetExtension", "Notes"},
      {"intents suffix", "ShopIntentsExtension", "Shop"},
      {"dash extension", "share-Extension", "Share"},
      {"only one suffix removed", "FooWidgetWidget", "Foo Widget"},
      {"rest that is a stop word", "WidgetWidget", ""},
      {"rest that is only separators", "_Widget", ""},
      {"rest trimmed", "__photo_Widget", "Photo"},
      // Trimming and hexadecimal filter.
      {"blanks trimmed", "  tool  ", "Tool"},
      {"nothing left", "-_ -", ""},
      {"empty", "", ""},
      {"uuid", "E621E1F8-C36C-41FC-9D1F-5A0B2C3D4E5F", ""},
      {"hex after trimming", "_deadbeef_", ""},
      {"hex after suffix", "deadbeefWidget", ""},
      {"seven hex characters kept", "deadbee", "Deadbee"},
      // Word split.
      {"camel case", "photoEditor", "Photo Editor"},
      {"acronym then word", "ABCTest", "ABC Test"},
      {"digits then word", "2048Game", "2048 Game"},
      {"lower after digits does not split", "2048game", "2048game"},
      {"letters then digits do not split", "photo2Edit", "Photo2 Edit"},
      {"acronym at the end", "MyURL", "My URL"},
      {"all capitals", "NASA", "NASA"},
      {"rest of a word unchanged", "myAPPName", "My APP Name"},
      {"runs of separators", "photo__--editor", "Photo Editor"},
      {"blank joins the word", "my tool", "My tool"},
      {"no split after a blank", "my Tool", "My Tool"},
  };
  for (const NameCase& c : cases) EXPECT_EQ(prettyPart(c.input), c.want) << c.label;
}

TEST(NamesTest, PrettyPartWalksUnicodeCharacters) {
  // Tries the same locale as the code under test. Without it only ASCII letters are classified and
  // capitalised, so the rows below could not hold.
  locale_t probe = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
  if (probe == static_cast<locale_t>(0)) GTEST_SKIP() << "no C.UTF-8 locale; ASCII rules apply";
  freelocale(probe);
  // The emoji and the Arabic-Indic digit are neither letters nor ASCII digits, so the capital
  // after them does not start a new word.
  const NameCase cases[] = {
      {"accented first letter", "élan", "Élan"},
      {"sharp s has no single capital", "straßeApp", "Straße App"},
      {"cyrillic camel case", "фотоРедактор", "Фото Редактор"},
      {"greek camel case", "φωτοΕπεξεργασία", "Φωτο Επεξεργασία"},
      {"cyrillic acronym then word", "СССРТест", "СССР Тест"},
      {"four-byte character joins the word", "ab\U0001F600Cd", "Ab\U0001F600Cd"},
      {"non-ASCII digit is not a digit", "\u0663Game", "\u0663Game"},
      {"ASCII capital after non-ASCII lower", "überApp", "Über App"},
  };
  for (const NameCase& c : cases) EXPECT_EQ(prettyPart(c.input), c.want) << c.label;
}

// A bad byte counts as a character of the word. When it comes first it takes the place of the
// capital, so the letters after it stay lower case; in the middle it prevents a split before the
// next capital.
TEST(NamesTest, PrettyPartInvalidBytesPassThroughUnchanged) {
  // The two bytes C1 A1 would decode to 0x61, the letter "a", if overlong forms were accepted. The
  // literal with \x80 is written in two pieces because a hexadecimal escape takes in all
  // hexadecimal digits that follow, and "C" and "d" are such digits.
  const NameCase cases[] = {
      {"latin-1 byte first", "\xe9lan", "\xe9lan"},
      {"overlong 'a' is not a letter", "\xc1\xa1pp", "\xc1\xa1pp"},
      {"surrogate is not a letter", "\xed\xa0\x80x", "\xed\xa0\x80x"},
      {"truncated sequence", "\xd0", "\xd0"},
      {"lone continuation byte splits nothing",
       "ab\x80"
       "Cd",
       "Ab\x80"
       "Cd"},
      {"valid text after a bad byte", "x\xffphotoEditor", "X\xffphoto Editor"},
  };
  for (const NameCase& c : cases) EXPECT_EQ(prettyPart(c.input), c.want) << c.label;
}

// Covers both sides of the limit: seven characters fail and eight pass. Dashes count like digits,
// so eight dashes pass too, while a single "g", blank or underscore is enough to fail.
TEST(NamesTest, IsHexishNeedsEightHexadecimalCharacters) {
  struct Case {
    const char* text;
    bool want;
  };
  const Case cases[] = {
      {"", false},          {"3f9a2b7", false},      {"3f9a2b7c", true},  {"3F9A2B7C1D", true},
      {"12345678", true},   {"--------", true},      {"3f9a2b7g", false}, {"3f9a 2b7c", false},
      {"3f9a_2b7c", false}, {"e621e1f8-c36c", true},
  };
  for (const Case& c : cases) EXPECT_EQ(isHexish(c.text), c.want) << '"' << c.text << '"';
}

TEST(NamesTest, WidgetLabelNamesTheProvidingApp) {
  using testing::Dict;
  using testing::List;
  struct Case {
    const char* label;
    plist::Value widget;
    std::string want;
  };
  // The stack's first element names no app, so the label has to come from the second.
  // "app.widgets" consists of stop words and ends as "App", which WidgetLabel replaces with
  // "Widget". A bare string is not taken for an identifier, even if it looks like one.
  const Case cases[] = {
      {"built-in provider", Dict({{"containerBundleIdentifier", "com.apple.weather.WeatherWidget"}}),
       "Weather"},
      {"third-party provider", Dict({{"widgetIdentifier", "com.example.photoEditor.PhotoWidget"}}), "Photo"},
      {"stack takes an element's provider",
       Dict({{"elements",
              List({Dict({{"gridSize", "small"}}), Dict({{"bundleIdentifier", "com.example.notes"}})})}}),
       "Notes"},
      {"no provider", Dict({{"gridSize", "small"}}), "Widget"},
      {"provider named only App", Dict({{"bundleIdentifier", "app.widgets"}}), "Widget"},
      {"not a dictionary", plist::Value("com.example.notes"), "Widget"},
  };
  for (const Case& c : cases) EXPECT_EQ(WidgetLabel(c.widget), c.want) << c.label;
}

}  // namespace
}  // namespace corvane::model
