// A layout with every kind of item, written through the Home Screen client
// to the simulated iPhone, then read back two ways: by Corvane over the
// wire, and by the phone itself, which lists what it took item by item as
// it understands each one. The phone shares no code with Corvane, so a
// fault in Corvane's writer shows as a changed line here even where
// Corvane's own reader would read the fault back as written.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "device/discovery.h"
#include "device/springboard.h"
#include "device/test_simphone.h"
#include "model/test_items.h"

namespace corvane::device {
namespace {

using model::testing::App;
using model::testing::Dict;
using model::testing::Folder;
using model::testing::List;
using plist::Value;
using testing::SimPhone;

// 2024-11-03T09:30:00Z in seconds since 2001.
const plist::Date kStamp{752319000};

// Derives two identifiers from the container: "com.test.weather" with kind "Forecast" gives the
// widgetIdentifier "com.test.weather.Forecast" and the bundleIdentifier
// "com.test.weather.widgets". The expected listing spells both out, so a change to either rule
// must be made there too.
Value Widget(const char* size, const char* container, const char* kind, const char* id) {
  return Dict({{"elementType", "widget"},
               {"gridSize", size},
               {"widgetIdentifier", std::string(container) + "." + kind},
               {"containerBundleIdentifier", container},
               {"bundleIdentifier", std::string(container) + ".widgets"},
               {"uniqueIdentifier", id}});
}

// Builds the layout as a list of lists whose place gives the meaning: the first is the dock, the
// other three are pages 1 to 3. Each item has its own line in the expected listing, so adding,
// moving or changing one here means editing the matching lines there.
model::Layout EveryKindOfItem() {
  Value mail = App("com.test.mail");
  mail.Set("displayName", Value("Mail"));
  mail.Set("bundleVersion", Value("2.1"));
  mail.Set("iconModDate", Value(kStamp));
  // The stack keeps its widgets under elements and leaves iconLists empty. The phone must report
  // both, the empty list as [] and the widgets as <2> with a line of their own each, /e1 and /e2.
  Value stack = Dict({{"iconType", "custom"},
                      {"gridSize", "medium"},
                      {"allowsSuggestions", true},
                      {"iconLists", List({})},
                      {"uniqueIdentifier", "STACK-1"},
                      {"userSelectedElementIdentifier", "W-2"},
                      {"elements", List({Widget("medium", "com.test.weather", "Forecast", "W-1"),
                                         Widget("medium", "com.test.notes", "Recent", "W-2")})}});
  // Pages of unequal length, 2, 1 and 1, show that page breaks survive: were the folder flattened
  // or a page merged, the phone would not list <pages 2, 1, 1>.
  Value folder = Folder("Work", {List({App("com.test.a"), App("com.test.b")}), List({App("com.test.c")}),
                                 List({App("com.test.d")})});
  // The characters &, < and > have a meaning of their own in XML, so the name and the address show
  // whether they arrive as plain text, neither escaped nor cut.
  Value web_clip = Dict({{"displayIdentifier", "5F1C2D3E-4A5B-4C6D-8E7F-901A2B3C4D5E"},
                         {"displayName", "Docs & <Notes>"},
                         {"webClipURL", "https://example.com/docs?a=1&b=2"}});
  // Has no bundleIdentifier, unlike the items made by App, and the phone is expected to list it as
  // offloaded and not as an app.
  Value offloaded = Dict({{"displayIdentifier", "com.test.gone"}, {"displayName", "Gone"}});
  // Keys Corvane does not know, of every value type, must reach the phone
  // as they were read.
  Value future = App("com.test.future");
  future.Set("displayName", Value("Café"));
  future.Set("iconType", Value("app"));
  // The blob starts with a zero byte, so its length, 3, is passed along: without it the string
  // would end at that zero and be empty. The values also cover a negative integer, a real that
  // binary holds exactly, a false, and an empty string inside a list.
  future.Set("futureFlags", Dict({{"count", 3},
                                  {"negative", -2},
                                  {"ratio", 0.25},
                                  {"enabled", false},
                                  {"stamp", kStamp},
                                  {"blob", plist::Data{std::string("\x00\x01\xfe", 3)}},
                                  {"tags", List({"α", ""})}}));
  // Carries no identifier and no type the phone could go by, so it is expected back as "other"
  // with both of its keys.
  Value unknown = Dict({{"someFutureKind", "x"}, {"size", 2}});
  // The empty last page must be kept as well: the phone is expected to end its listing with
  // "page3: 0 items".
  return {List({mail, App("com.test.maps")}),
          List({stack, folder, web_clip, Widget("small", "com.test.weather", "Today", "W-3"), offloaded, future}),
          List({unknown, Widget("large", "com.test.photos", "Memories", "W-4")}),
          List({})};
}

// The phone's own listing of the layout its profile holds now.
std::vector<std::string> PhoneListing(const std::string& profile) {
  // The quotes keep a profile path with spaces in one piece for the shell. Sending error output to
  // the same pipe makes a complaint from the program show up as lines in the comparison.
  std::string command = std::string(CORVANE_SIMPHONE) + " -dump-layout -profile '" + profile + "' 2>&1";
  std::vector<std::string> lines;
  FILE* out = popen(command.c_str(), "r");
  if (out == nullptr) return {"popen failed"};
  std::string line;
  // The character stays an int until it has been compared with EOF; narrowed to char first, a byte
  // of the text could be taken for the end, or the end missed.
  for (int c; (c = std::fgetc(out)) != EOF;) {
    if (c != '\n') {
      line.push_back(static_cast<char>(c));
      continue;
    }
    lines.push_back(line);
    line.clear();
  }
  // Keeps a last line that does not end in a newline, such as output cut short.
  if (!line.empty()) lines.push_back(line);
  int status = pclose(out);
  // The added line has no partner in the expected listing, so the test fails on a bad exit even
  // when the layout itself was printed in full.
  if (status != 0) lines.push_back("exit status " + std::to_string(status));
  return lines;
}

// Sends the layout once and checks it twice. The steps before the write use ASSERT, as each needs
// the result of the one before; the listing is compared line by line with EXPECT, so one run shows
// every line that differs.
TEST(LayoutReadBackTest, ThePhoneTakesEveryKindOfItemAsCorvaneWroteIt) {
  SimPhone phone({"-keep-writes"});
  ASSERT_EQ(phone.failure(), "");
  Result<Entry> entry = Connect("");
  ASSERT_TRUE(entry) << entry.error().chain_text();
  Result<Springboard> sb = OpenSpringboard(*entry);
  ASSERT_TRUE(sb) << sb.error().chain_text();

  model::Layout sent = EveryKindOfItem();
  Result<plist::Dict> reply = sb->call(plist::Dict{{"command", "setIconState"}, {"iconState", sent}});
  ASSERT_TRUE(reply) << reply.error().chain_text();
  // A reply that arrived is not yet a success: the phone may answer with an error key, which
  // DescribeReply turns into accepted = false.
  ASSERT_TRUE(DescribeReply(&*reply).accepted);

  // Each line gives the place, the kind, a short name and then the item's keys in alphabetical
  // order, whatever order they were set in above. In a place, page1.1/e2 is the second widget of a
  // stack, and page1.2/3.1 is the first app on a folder's third page.
  const std::vector<std::string> want = {
      R"(dock: 2 items)",
      R"(dock.1 app com.test.mail {bundleIdentifier: "com.test.mail", bundleVersion: "2.1", displayIdentifier: "com.test.mail", displayName: "Mail", iconModDate: date(2024-11-03T09:30:00Z)})",
      R"(dock.2 app com.test.maps {bundleIdentifier: "com.test.maps", displayIdentifier: "com.test.maps"})",
      R"(page1: 6 items)",
      R"(page1.1 stack {allowsSuggestions: true, elements: <2>, gridSize: "medium", iconLists: [], iconType: "custom", uniqueIdentifier: "STACK-1", userSelectedElementIdentifier: "W-2"})",
      R"(page1.1/e1 widget medium com.test.weather.Forecast {bundleIdentifier: "com.test.weather.widgets", containerBundleIdentifier: "com.test.weather", elementType: "widget", gridSize: "medium", uniqueIdentifier: "W-1", widgetIdentifier: "com.test.weather.Forecast"})",
      R"(page1.1/e2 widget medium com.test.notes.Recent {bundleIdentifier: "com.test.notes.widgets", containerBundleIdentifier: "com.test.notes", elementType: "widget", gridSize: "medium", uniqueIdentifier: "W-2", widgetIdentifier: "com.test.notes.Recent"})",
      R"(page1.2 folder "Work" {displayName: "Work", iconLists: <pages 2, 1, 1>, listType: "folder"})",
      R"(page1.2/1.1 app com.test.a {bundleIdentifier: "com.test.a", displayIdentifier: "com.test.a"})",
      R"(page1.2/1.2 app com.test.b {bundleIdentifier: "com.test.b", displayIdentifier: "com.test.b"})",
      R"(page1.2/2.1 app com.test.c {bundleIdentifier: "com.test.c", displayIdentifier: "com.test.c"})",
      R"(page1.2/3.1 app com.test.d {bundleIdentifier: "com.test.d", displayIdentifier: "com.test.d"})",
      R"(page1.3 webclip https://example.com/docs?a=1&b=2 {displayIdentifier: "5F1C2D3E-4A5B-4C6D-8E7F-901A2B3C4D5E", displayName: "Docs & <Notes>", webClipURL: "https://example.com/docs?a=1&b=2"})",
      R"(page1.4 widget small com.test.weather.Today {bundleIdentifier: "com.test.weather.widgets", containerBundleIdentifier: "com.test.weather", elementType: "widget", gridSize: "small", uniqueIdentifier: "W-3", widgetIdentifier: "com.test.weather.Today"})",
      R"(page1.5 offloaded com.test.gone {displayIdentifier: "com.test.gone", displayName: "Gone"})",
      R"(page1.6 app com.test.future {bundleIdentifier: "com.test.future", displayIdentifier: "com.test.future", displayName: "Café", futureFlags: {blob: data(0001fe), count: 3, enabled: false, negative: -2, ratio: real(0.25), stamp: date(2024-11-03T09:30:00Z), tags: ["α", ""]}, iconType: "app"})",
      R"(page2: 2 items)",
      R"(page2.1 other {size: 2, someFutureKind: "x"})",
      R"(page2.2 widget large com.test.photos.Memories {bundleIdentifier: "com.test.photos.widgets", containerBundleIdentifier: "com.test.photos", elementType: "widget", gridSize: "large", uniqueIdentifier: "W-4", widgetIdentifier: "com.test.photos.Memories"})",
      R"(page3: 0 items)",
  };
  std::vector<std::string> got = PhoneListing(phone.profile());
  // Runs to the longer of the two lists, so lines that are lacking or left over are reported too.
  // The list here has 20 lines; a 21st from the phone would be compared with "(extra)".
  for (size_t i = 0; i < std::max(want.size(), got.size()); ++i) {
    EXPECT_EQ(i < got.size() ? got[i] : "(missing)", i < want.size() ? want[i] : "(extra)") << "line " << i + 1;
  }

  // Read over the wire in the phone's own form, the layout is the one sent.
  Result<model::Layout> again = sb->IconState();
  ASSERT_TRUE(again) << again.error().chain_text();
  EXPECT_EQ(*again, sent);
}

}  // namespace
}  // namespace corvane::device
