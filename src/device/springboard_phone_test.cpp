// The Home Screen client against the simulated iPhone over its socket.
#include <gtest/gtest.h>

#include <thread>

#include "device/discovery.h"
#include "device/springboard.h"
#include "device/test_profile.h"
#include "device/test_simphone.h"
#include "plist/reader.h"
#include "server/friendly.h"

namespace corvane::device {
namespace {

using std::chrono::milliseconds;
using testing::SimPhone;

// The sentence server::Friendly gives both for a reply that timed out and for a dropped
// connection, so the two faults below share it.
constexpr const char* kInterrupted =
    "The connection to your iPhone was interrupted. Make sure it is still connected and "
    "unlocked, and then try again.";

// Checks only the eight-byte PNG signature; the image itself is not decoded. "P" is not a hex
// digit, so the \x89 escape ends before it.
bool IsPNG(const std::string& bytes) { return bytes.starts_with("\x89PNG\r\n\x1a\n"); }

// Needs a live SimPhone, whose constructor points the device library at its socket. TRY hands a
// failed Connect straight back, so a caller sees either step's error in the one Result.
Result<Springboard> Open() {
  Entry entry = TRY(Connect(""));
  return OpenSpringboard(entry);
}

// Takes the layout by value and moves that copy into the request, so the caller's own layout stays
// intact for comparing later.
plist::Dict SetIconState(model::Layout layout) {
  return plist::Dict{{"command", "setIconState"}, {"iconState", std::move(layout)}};
}

TEST(SpringboardTest, ReadsLayoutImagesAndMetrics) {
  SimPhone phone({}, testing::SmallProfile());
  ASSERT_EQ(phone.failure(), "");
  Result<Springboard> sb = Open();
  ASSERT_TRUE(sb) << sb.error().chain_text();

  Result<model::Layout> layout = sb->IconState();
  ASSERT_TRUE(layout) << layout.error().chain_text();
  // Compared as parsed values, so the order of lists and items counts but the XML's spacing does
  // not.
  EXPECT_EQ(plist::Value(*layout), *plist::Read(testing::kProfileLayout));

  Result<std::string> icon = sb->IconPNG("com.example.mail");
  ASSERT_TRUE(icon) << icon.error().chain_text();
  EXPECT_TRUE(IsPNG(*icon));
  Result<std::string> other = sb->IconPNG("com.example.photoEditor");
  ASSERT_TRUE(other) << other.error().chain_text();
  // Different bytes for the two apps show that the bundle identifier decides which icon comes
  // back.
  EXPECT_NE(*icon, *other);

  // The profile marks this app with "icon": false. The phone does reply, only without data, so the
  // error has no cause and the connection stays open for the wallpaper request that follows.
  Result<std::string> missing = sb->IconPNG("com.example.noicon");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().text(), "Your iPhone did not send an icon for that app.");
  EXPECT_EQ(missing.error().cause(), nullptr);

  Result<std::string> wallpaper = sb->WallpaperPNG();
  ASSERT_TRUE(wallpaper) << wallpaper.error().chain_text();
  EXPECT_TRUE(IsPNG(*wallpaper));

  // Starting from the defaults also checks that every metric the phone left out is filled in and
  // that nothing extra appears.
  Metrics want = DefaultMetrics();
  want["homeScreenIconColumns"] = 5;  // an integer on the wire
  want["homeScreenIconWidth"] = 60.5;  // a real; the text rows keep the default
  EXPECT_EQ(sb->Metrics(), want);
}

TEST(SpringboardTest, WrittenLayoutReadsBackAndCloseEndsTheConnection) {
  SimPhone phone({});
  ASSERT_EQ(phone.failure(), "");
  Result<Springboard> sb = Open();
  ASSERT_TRUE(sb) << sb.error().chain_text();
  model::Layout layout = *sb->IconState();
  // List 0 is the dock, so index 1 is the first page. Swapping it with the last list changes the
  // page order once there are three lists or more.
  ASSERT_GE(layout.size(), 2u);
  std::swap(layout[1], layout.back());

  Result<plist::Dict> reply = sb->call(SetIconState(layout));
  ASSERT_TRUE(reply) << reply.error().chain_text();
  EXPECT_TRUE(DescribeReply(&*reply).accepted);
  // Reads the layout back from the phone on the same connection, so the match does not rest on the
  // reply's verdict alone.
  Result<model::Layout> again = sb->IconState();
  ASSERT_TRUE(again) << again.error().chain_text();
  EXPECT_EQ(*again, layout);

  ASSERT_TRUE(sb->Close());
  // The first Close leaves no channel, and closing again still counts as success.
  ASSERT_TRUE(sb->Close());
  // With no channel the request fails while being sent, which is why the error speaks of sending
  // and not of a missing answer.
  Result<plist::Dict> closed = sb->call(plist::Dict{{"command", "getHomeScreenIconMetrics"}});
  ASSERT_FALSE(closed);
  EXPECT_EQ(closed.error().text(),
            "Corvane could not send a request to your iPhone. Make sure it is still connected, and "
            "then try again.");
}

TEST(SpringboardTest, LayoutThatIsADictionaryIsNotRecognised) {
  SimPhone phone({"-dict-layout"});
  ASSERT_EQ(phone.failure(), "");
  Result<Springboard> sb = Open();
  ASSERT_TRUE(sb) << sb.error().chain_text();
  Result<model::Layout> layout = sb->IconState();
  ASSERT_FALSE(layout);
  EXPECT_EQ(layout.error().text(),
            "Your iPhone sent its Home Screen layout in a form Corvane does not recognize. Try "
            "unlocking your iPhone, and then read the layout again.");
  // The reply arrived and was decoded, so there is no connection error to carry as a cause.
  EXPECT_EQ(layout.error().cause(), nullptr);
}

TEST(SpringboardTest, EachReplyToANewLayoutIsRead) {
  struct Case {
    const char* mode;
    bool replies;
    bool accepted;
    const char* text;
  };
  const Case cases[] = {
      {"dict", true, true, "empty reply (normal ack)"},
      {"empty", true, true, "empty reply (normal ack)"},
      {"none", false, true, "empty reply (normal ack)"},
      {"error", true, false, "device replied Error=ImportFailed"},
  };
  for (const Case& c : cases) {
    // The reply mode is fixed when the simulator starts, so each case needs its own. It is stopped
    // at the end of the loop body, before the next one takes over the shared socket path.
    SimPhone phone({"-set-reply", c.mode});
    ASSERT_EQ(phone.failure(), "");
    Result<Springboard> sb = Open();
    ASSERT_TRUE(sb) << sb.error().chain_text();
    model::Layout layout = *sb->IconState();
    // Silence is not a failure here: in mode "none" the call uses up its 300 ms and succeeds with
    // nullopt.
    Result<std::optional<plist::Value>> reply = sb->callWithin(SetIconState(layout), milliseconds(300));
    ASSERT_TRUE(reply) << c.mode << ": " << reply.error().chain_text();
    ASSERT_EQ(reply->has_value(), c.replies) << c.mode;
    // Null stands for no reply, as DescribeReply expects. A reply that is not a dictionary would
    // also give null, which the check below catches.
    const plist::Dict* dict = c.replies ? (*reply)->dict() : nullptr;
    if (c.replies) {
      ASSERT_NE(dict, nullptr) << c.mode;
      if (c.accepted) {
        EXPECT_TRUE(dict->empty()) << c.mode;
      }
    }
    ReplyJudgement judged = DescribeReply(dict);
    EXPECT_EQ(judged.accepted, c.accepted) << c.mode;
    EXPECT_EQ(judged.text, c.text) << c.mode;
  }
}

// Each fault ends in its error; the short reply timeout keeps the slow
// phone's test fast and is what ends it.
TEST(SpringboardTest, FaultsEndInTheirErrors) {
  // The timeout is not tied to one Springboard, so the old value is kept and put back before the
  // later phones run.
  milliseconds saved = ReplyTimeout();
  SetReplyTimeout(milliseconds(200));
  {
    // The phone's delay outlasts the 200 ms reply timeout, yet opening the service still succeeds;
    // the first request is what fails.
    SimPhone phone({"-slow", "400"}, testing::SmallProfile());
    ASSERT_EQ(phone.failure(), "");
    Result<Springboard> sb = Open();
    ASSERT_TRUE(sb) << sb.error().chain_text();
    Result<model::Layout> layout = sb->IconState();
    ASSERT_FALSE(layout);
    EXPECT_EQ(layout.error().text(),
              "Your iPhone did not send its Home Screen layout. Make sure it is still connected and "
              "unlocked, and then try again.");
    // The word is looked for in the whole chain because the user's sentence leaves the technical
    // reason to its cause.
    EXPECT_NE(layout.error().chain_text().find("timeout"), std::string::npos);
    EXPECT_EQ(server::Friendly(layout.error()), kInterrupted);

    // The icon's reply comes after its wait and is never taken for the next
    // request's: the connection is closed instead.
    Result<Springboard> again = Open();
    ASSERT_TRUE(again) << again.error().chain_text();
    ASSERT_FALSE(again->IconPNG("com.example.mail"));
    // The request gives up after about 200 ms, so this sleep ends near 800 ms, well after the late
    // reply was due. Had the connection stayed open, Mail's icon could now be read as the photo
    // editor's.
    std::this_thread::sleep_for(milliseconds(600));
    Result<std::string> next = again->IconPNG("com.example.photoEditor");
    ASSERT_FALSE(next);
    EXPECT_EQ(next.error().text(),
              "Corvane could not send a request to your iPhone. Make sure it is still connected, "
              "and then try again.");
    // Metrics never fail: they fall back to the defaults.
    EXPECT_EQ(again->Metrics(), DefaultMetrics());
  }
  // Restored first, so that the failure below comes from the dropped connection and not from the
  // short wait.
  SetReplyTimeout(saved);
  {
    // The layout and the wallpaper are the two requests that get answers; the icon is the third
    // and meets the drop.
    SimPhone phone({"-drop-after", "2"});
    ASSERT_EQ(phone.failure(), "");
    Result<Springboard> sb = Open();
    ASSERT_TRUE(sb) << sb.error().chain_text();
    ASSERT_TRUE(sb->IconState());
    ASSERT_TRUE(sb->WallpaperPNG());
    Result<std::string> icon = sb->IconPNG("com.example.mail");
    ASSERT_FALSE(icon);
    EXPECT_EQ(icon.error().text(),
              "Your iPhone did not answer. Make sure it is still connected and unlocked, and then "
              "try again.");
    EXPECT_EQ(server::Friendly(icon.error()), kInterrupted) << icon.error().chain_text();
    // The broken connection keeps failing rather than hanging or crashing.
    EXPECT_FALSE(sb->IconState());
    // The failed icon read already closed the channel, so these requests fail at once, without
    // waiting for the timeout.
    EXPECT_FALSE(sb->IconState());
    // A new connection can still be opened, but its first request fails too: the drop is not
    // limited to the connection on which it began.
    Result<Springboard> reopened = Open();
    ASSERT_TRUE(reopened) << reopened.error().chain_text();
    EXPECT_FALSE(reopened->IconState());
  }
  // Both refusals come while the service is being opened and share one device-layer sentence. Only
  // Friendly, working from the error it wraps, tells them apart.
  struct Refusal {
    const char* flag;
    const char* sentence;
  };
  const Refusal refusals[] = {
      {"-locked", "Your iPhone is locked. Unlock it, and then try again."},
      {"-not-paired",
       "Your iPhone has not been paired with this Mac yet. Unlock your iPhone, tap Trust when it "
       "asks, and then try again."},
  };
  for (const Refusal& r : refusals) {
    SimPhone phone({r.flag});
    ASSERT_EQ(phone.failure(), "");
    Result<Springboard> sb = Open();
    ASSERT_FALSE(sb) << r.flag;
    EXPECT_EQ(sb.error().text(),
              "Corvane could not open the Home Screen on your iPhone. Make sure it is unlocked, and "
              "then try again.");
    EXPECT_EQ(server::Friendly(sb.error()), r.sentence) << r.flag << ": " << sb.error().chain_text();
  }
}

}  // namespace
}  // namespace corvane::device
