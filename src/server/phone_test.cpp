// Reading from and applying to a phone, against the simulated iPhone over
// a real socket, with the API over real HTTP on loopback.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/text.h"
#include "device/channel.h"
#include "device/test_simphone.h"
#include "model/compare.h"
#include "model/items.h"
#include "model/layout_file.h"
#include "model/names.h"
#include "model/test_items.h"
#include "plist/xml_writer.h"
#include "server/friendly.h"
#include "net/test_service.h"
#include "server/test_session.h"
#include "store/test_folder.h"

namespace corvane::server {
namespace {

using json = nlohmann::json;
using device::testing::SimPhone;
using model::Layout;
using model::testing::App;
using model::testing::List;
using Lines = std::vector<std::string>;

std::string NowText() { return UTCText(std::chrono::system_clock::now()); }

constexpr const char* kPhoneJSON = R"({
  "name": "Test iPhone", "ios": "17.5", "model": "iPhone12,1", "udid": "00008030-00000000000000AA",
  "apps": [
    {"bundle": "com.test.dock", "name": "Dock App", "type": "User"},
    {"bundle": "com.test.bravo", "name": "Bravo", "type": "User"},
    {"bundle": "com.test.charlie", "name": "Charlie", "type": "User"},
    {"bundle": "com.test.delta", "name": "Delta", "type": "User"},
    {"bundle": "com.test.tray", "name": "Tray App", "type": "User"},
    {"bundle": "com.apple.system", "name": "System Thing", "type": "System"}
  ]})";

Layout PhoneLayout() {
  return {List({App("com.test.dock")}), List({App("com.test.bravo"), App("com.test.charlie")}),
          List({App("com.test.delta")})};
}

std::map<std::string, std::string> Profile(const Layout& layout = PhoneLayout()) {
  return {{"phone.json", kPhoneJSON}, {"layout.plist", plist::WriteXML(plist::Value(plist::Array(layout)))}};
}

class PhoneTest : public testing::SessionHttpTest {
 protected:
  void SetUp() override {
    SessionHttpTest::SetUp();
    device::SetReplyTimeout(std::chrono::milliseconds(3000));
    studio_->SetApplyTiming({std::chrono::milliseconds(400), 2, std::chrono::milliseconds(50), std::chrono::milliseconds(50)});
  }
  void TearDown() override { device::SetReplyTimeout(std::chrono::milliseconds(10000)); }

  void StartPhone(std::vector<std::string> flags, const std::map<std::string, std::string>& files = Profile()) {
    phone_.reset();
    phone_ = std::make_unique<SimPhone>(std::move(flags), files);
    ASSERT_EQ(phone_->failure(), "");
  }

  // Loads the phone into the session; the progress lines it printed.
  Result<Lines> LoadPhone(bool icons = false) {
    Lines lines;
    Result<void> loaded = studio_->LoadDevice("", icons, [&](const std::string& line) { lines.push_back(line); });
    if (!loaded) return loaded.error();
    return lines;
  }

  json Apply(json body) { return Post("/api/apply", body); }

  std::unique_ptr<SimPhone> phone_;
};

TEST_F(PhoneTest, LoadingFillsTheSessionAndTellsEachStep) {
  StartPhone({});
  const int64_t rev = Rev();
  Result<Lines> first = LoadPhone(true);
  ASSERT_TRUE(first) << first.error().chain_text();
  EXPECT_EQ(*first, (Lines{"Read the Home Screen layout from Test iPhone (iOS 17.5).", "Found 6 installed apps.",
                           "Loaded 5 new app icons, for 5 apps in total."}));
  EXPECT_EQ(Rev(), rev + 1);
  studio_->WithState([](const SessionState& s) {
    EXPECT_EQ(s.info.name, "Test iPhone");
    EXPECT_EQ(s.info.connection, "USB");
    EXPECT_FALSE(s.offline);
    EXPECT_EQ(s.entry.udid, "00008030-00000000000000AA");
    EXPECT_EQ(s.baseline, PhoneLayout());
    EXPECT_EQ(s.working, PhoneLayout());
    EXPECT_EQ(s.apps.size(), 6u);
    EXPECT_EQ(s.names.at("com.test.tray"), "Tray App");
  });
  EXPECT_TRUE(store_->HasIcon("com.test.delta"));
  // The installed User app on no page has its icon too, for the tray; the
  // system app on no page does not.
  EXPECT_TRUE(store_->HasIcon("com.test.tray"));
  EXPECT_FALSE(store_->HasIcon("com.apple.system"));
  EXPECT_TRUE(std::filesystem::file_size(store_->WallpaperPath()) > 0);

  // The icons are cached now; the revision moves on with every load.
  Result<Lines> second = LoadPhone(true);
  ASSERT_TRUE(second);
  EXPECT_EQ(second->back(), "All 5 app icons are ready.");
  EXPECT_EQ(Rev(), rev + 2);
}

// The icons come over three connections at once, or over the one a phone
// allows when it refuses a second; either way the same icons are written,
// one after the other in the order of their bundle ids, and the progress
// lines come in order.
TEST_F(PhoneTest, ManyMissingIconsComeTheSameOverOneConnectionOrThree) {
  std::map<std::string, std::string> written[2];
  const std::vector<std::string> phones[2] = {{"-generate", "160"}, {"-generate", "160", "-one-springboard"}};
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run == 0 ? "three connections" : "a phone that allows one");
    std::filesystem::remove_all(store_->Root() + "/cache/icons");
    StartPhone(phones[run], {});
    Result<Lines> lines = LoadPhone(true);
    ASSERT_TRUE(lines) << lines.error().chain_text();
    std::set<std::string> apps = studio_->WithState([](const SessionState& s) {
      std::set<std::string> all = model::AppSet(s.baseline);
      for (const device::App& app : s.apps) {
        if (app.type == "User") all.insert(app.bundle);
      }
      return all;
    });
    ASSERT_GE(apps.size(), 150u);
    Lines icons(lines->end() - 3, lines->end());
    std::string total = std::to_string(apps.size());
    EXPECT_EQ(icons, (Lines{"Loading app icons (75 of " + total + ")\u2026",
                            "Loading app icons (150 of " + total + ")\u2026",
                            "Loaded " + total + " new app icons, for " + total + " apps in total."}));
    // Written in order: no icon's file is older than the one before it.
    auto previous = std::filesystem::file_time_type::min();
    for (const std::string& bundle : apps) {
      std::string path = store_->IconPath(bundle);
      ASSERT_TRUE(store_->HasIcon(bundle)) << bundle;
      auto when = std::filesystem::last_write_time(path);
      EXPECT_GE(when, previous) << bundle;
      previous = when;
      std::ifstream in(path, std::ios::binary);
      written[run][bundle] = std::string(std::istreambuf_iterator<char>(in), {});
    }
  }
  EXPECT_EQ(written[0], written[1]);
}

// One slow icon closes the connection; the others still come, on a new one.
TEST_F(PhoneTest, IconsAfterOneSlowReplyAreStillFetched) {
  device::SetReplyTimeout(std::chrono::milliseconds(500));
  StartPhone({"-slow-icon", "com.test.charlie"});
  auto started = std::chrono::steady_clock::now();
  Result<Lines> lines = LoadPhone(true);
  ASSERT_TRUE(lines) << lines.error().chain_text();
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
  EXPECT_EQ(lines->back(), "Loaded 4 new app icons, for 5 apps in total. 1 could not be read.");
  for (const char* bundle : {"com.test.bravo", "com.test.delta", "com.test.dock", "com.test.tray"}) {
    EXPECT_TRUE(store_->HasIcon(bundle)) << bundle;
  }
  EXPECT_FALSE(store_->HasIcon("com.test.charlie"));
}

TEST_F(PhoneTest, OptionalPartsFailWithoutFailingTheLoad) {
  // The listing fails on its own.
  StartPhone({"-browse-error"});
  Result<Lines> lines = LoadPhone();
  ASSERT_TRUE(lines) << lines.error().chain_text();
  ASSERT_EQ(lines->size(), 2u);
  EXPECT_TRUE(lines->at(1).starts_with("The list of installed apps could not be read. ")) << lines->at(1);
  EXPECT_GT(lines->at(1).size(), std::string("The list of installed apps could not be read. ").size());
  EXPECT_TRUE(studio_->WithState([](const SessionState& s) { return s.apps.empty(); }));

  // The phone breaks off after the layout and metrics: the wallpaper, the
  // listing and the icons all fail; the layout is in, the old wallpaper
  // and the earlier app list stay.
  StartPhone({});
  ASSERT_TRUE(LoadPhone());
  ASSERT_TRUE(store_->WriteWallpaper("old wallpaper"));
  StartPhone({"-drop-after", "2"});
  lines = LoadPhone(true);
  ASSERT_TRUE(lines) << lines.error().chain_text();
  EXPECT_TRUE(lines->at(1).starts_with("The list of installed apps could not be read. "));
  EXPECT_EQ(lines->back(), "Loaded 0 new app icons, for 4 apps in total. 4 could not be read.");
  std::ifstream wallpaper(store_->WallpaperPath());
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(wallpaper), {}), "old wallpaper");
  EXPECT_EQ(studio_->WithState([](const SessionState& s) { return s.apps.size(); }), 6u);
}

// The device library waits 30 s on a silent lockdown; a load waits no
// longer than the reply time-out, says the connection was interrupted, and
// starts no second lockdown to that phone while the first still runs.
TEST_F(PhoneTest, ASilentLockdownCostsOnlyTheReplyTime) {
  using std::chrono::steady_clock;
  const char* kInterrupted =
      "The connection to your iPhone was interrupted. Make sure it is still connected and unlocked, and then try "
      "again.";
  for (const char* request : {"StartSession", "StartService"}) {
    SCOPED_TRACE(request);
    StartPhone({"-stall-lockdown", request});
    auto started = steady_clock::now();
    Result<Lines> lines = LoadPhone();
    ASSERT_FALSE(lines);
    EXPECT_LT(steady_clock::now() - started, std::chrono::seconds(8));  // the reply time-out is 3 s here
    EXPECT_EQ(Friendly(lines.error()), kInterrupted) << lines.error().chain_text();
    started = steady_clock::now();
    lines = LoadPhone();
    ASSERT_FALSE(lines);
    EXPECT_LT(steady_clock::now() - started, std::chrono::seconds(1));
    EXPECT_EQ(Friendly(lines.error()), kInterrupted);

    // The stalled phone goes, the late call ends with it, and a phone that
    // answers is read again.
    StartPhone({});
    bool loaded = false;
    for (int i = 0; i < 50 && !loaded; ++i) {
      loaded = LoadPhone().has_value();
      if (!loaded) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_TRUE(loaded);
  }
}

// A phone that chokes on the metrics request cuts the connection; the
// wallpaper and the icons come over a new one.
TEST_F(PhoneTest, AFailedMetricsRequestCostsOnlyTheMetrics) {
  StartPhone({"-drop-metrics"});
  Result<Lines> lines = LoadPhone(true);
  ASSERT_TRUE(lines) << lines.error().chain_text();
  std::error_code ec;
  EXPECT_GT(std::filesystem::file_size(store_->WallpaperPath(), ec), 0u) << ec.message();
  EXPECT_EQ(lines->back(), "Loaded 5 new app icons, for 5 apps in total.");
}

// Without the phone's listing an app missing from it may still be
// installed: deleting a page names every app found nowhere else as at
// risk, and the review says that apps on no page cannot all be listed.
TEST_F(PhoneTest, AnUnreadAppListNeverMakesAPageSafeToDelete) {
  StartPhone({"-browse-error"});
  ASSERT_TRUE(LoadPhone());
  const json at_risk = json::array({{{"bundle", "com.test.bravo"}, {"name", model::AppName("com.test.bravo")}},
                                    {{"bundle", "com.test.charlie"}, {"name", model::AppName("com.test.charlie")}}});
  json asked = Post("/api/pages/remove", {{"index", 1}});
  EXPECT_EQ(asked["error"], "Page 1 has 2 apps that are not on any other page.");
  EXPECT_EQ(asked["orphans"], at_risk);
  EXPECT_EQ(asked["duplicates"], 0);
  EXPECT_EQ(Post("/api/pages/remove", {{"index", 1}, {"force", true}})["orphans"], at_risk);
  // They wait in the tray to be placed again.
  EXPECT_EQ(studio_->StateJSON()["unplaced"], at_risk);

  const std::string unknown =
      "The list of installed apps could not be read, so apps that are on no page of this layout cannot all be "
      "listed. Press Refresh from iPhone to read it again.";
  json preview = Apply({{"dry_run", true}, {"allow_unplaced", true}});
  EXPECT_EQ(preview["ok"], true);
  EXPECT_EQ(preview["unplaced"], json::array({"com.test.bravo", "com.test.charlie"}));
  EXPECT_EQ(preview["warnings"],
            json::array({unknown, "2 installed apps are not in this layout. iOS will choose where to put them."}));

  // A listing read again ends the doubt: the warning goes.
  StartPhone({});
  ASSERT_TRUE(LoadPhone());
  preview = Apply({{"dry_run", true}});
  EXPECT_EQ(preview["warnings"],
            json::array({"1 installed app is not in this layout. iOS will choose where to put it."}));
}

TEST_F(PhoneTest, AFailedLoadOrRefreshChangesNothing) {
  Load({List({App("kept")})});
  const testing::History before = Snapshot();
  struct Case {
    std::vector<std::string> flags;
    const char* sentence;
  } cases[] = {
      {{"-dict-layout"},
       "Your iPhone sent its Home Screen layout in a form Corvane does not recognize. Try unlocking your iPhone, and "
       "then read the layout again."},
      {{"-locked"}, "Your iPhone is locked. Unlock it, and then try again."},
      {{"-drop-after", "0"},
       "The connection to your iPhone was interrupted. Make sure it is still connected and unlocked, and then try "
       "again."},
  };
  for (const Case& c : cases) {
    StartPhone(c.flags);
    auto started = std::chrono::steady_clock::now();
    Result<Lines> lines = LoadPhone();
    ASSERT_FALSE(lines) << c.flags[0];
    EXPECT_EQ(Friendly(lines.error()), c.sentence) << c.flags[0];
    json refreshed = Post("/api/refresh", json::object());
    EXPECT_EQ(refreshed["ok"], false);
    EXPECT_EQ(refreshed["error"], std::string("Corvane could not read the layout from your iPhone. ") + c.sentence);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20)) << c.flags[0];
    EXPECT_EQ(Snapshot(), before) << c.flags[0];
  }
}

TEST_F(PhoneTest, RefreshReadsThePhoneAgainOrNothingOffline) {
  StartPhone({});
  ASSERT_TRUE(LoadPhone());
  const int64_t rev = Rev();
  json refreshed = Post("/api/refresh", json::object());
  EXPECT_EQ(refreshed["ok"], true);
  EXPECT_EQ(refreshed["rev"], rev + 1);
  EXPECT_EQ(refreshed["device"]["name"], "Test iPhone");

  std::string fixture = folder_.path() + "/fixture.plist";
  std::ofstream(fixture) << plist::WriteXML(plist::Value(plist::Array(PhoneLayout())));
  ASSERT_TRUE(studio_->LoadFixture(fixture, nullptr));
  phone_.reset();  // nothing to read from: an offline session must not try
  json offline = Post("/api/refresh", json::object());
  EXPECT_EQ(offline["ok"], true);
  // Loading the file replaced the layout too, so it took a revision.
  EXPECT_EQ(offline["rev"], rev + 2);
  EXPECT_EQ(offline["device"]["name"], "Fixture");
}

// The phone's first page with Bravo and Charlie swapped.
json SwapOnPageOne() { return {{"op", "move"}, {"from", "t1.1"}, {"to", "t1.0"}}; }

// While the phone is read, anything answered `ok` would be replaced by
// the read: every change, an apply and a second read are refused as busy,
// with the state to redraw from.
TEST_F(PhoneTest, NothingChangesWhileThePhoneIsRead) {
  StartPhone({});
  ASSERT_TRUE(LoadPhone());
  StartPhone({"-slow", "300"});
  const int64_t rev = Rev();
  json refreshed;
  std::thread reader([&] { refreshed = Post("/api/refresh", json::object()); });
  auto reading = [this] { return studio_->WithState([](const SessionState& s) { return s.reading; }); };
  // Bounded: the read takes several slow replies, each 300 ms.
  for (int i = 0; i < 400 && !reading(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_TRUE(reading());
  const char* kReading = "Corvane is reading your iPhone. Try again in a moment.";
  json edit = SwapOnPageOne();
  edit["rev"] = rev;
  std::vector<std::pair<std::string, json>> tries = {{"/api/edit", edit},
                                                     {"/api/undo", json::object()},
                                                     {"/api/pages/add", {{"rev", rev}}},
                                                     {"/api/apply", {{"rev", rev}}},
                                                     {"/api/apply", {{"dry_run", true}}},
                                                     {"/api/refresh", json::object()}};
  for (const auto& [path, body] : tries) {
    json answer = Post(path, body);
    EXPECT_EQ(answer["ok"], false) << path;
    EXPECT_EQ(answer["busy"], true) << path;
    EXPECT_EQ(answer.value("error", ""), kReading) << path;
    EXPECT_TRUE(answer.contains("state")) << path;
  }
  reader.join();
  EXPECT_EQ(refreshed["ok"], true) << refreshed.dump();
  EXPECT_FALSE(reading());
  EXPECT_EQ(Rev(), rev + 1);
  EXPECT_EQ(Snapshot().working, PhoneLayout());
}

class ApplyTest : public PhoneTest {
 protected:
  // Loads the phone and makes one edit.
  void LoadAndEdit(const json& edit = SwapOnPageOne()) {
    ASSERT_TRUE(LoadPhone());
    json body = edit;
    body["rev"] = Rev();
    ASSERT_EQ(Post("/api/edit", body)["ok"], true);
  }
  Layout Baseline() const {
    return studio_->WithState([](const SessionState& s) { return s.baseline; });
  }
  // The phone's layout now, read on a session of its own.
  Layout PhoneNow() {
    auto other = Studio::New();
    EXPECT_TRUE(other);
    EXPECT_TRUE((*other)->LoadDevice("", false, nullptr));
    return (*other)->WithState([](const SessionState& s) { return s.working; });
  }
  // Every backup the applies made holds what the phone held before.
  void ExpectBackupOf(const json& answer, const Layout& phone_before) {
    ASSERT_TRUE(answer.contains("backup")) << answer.dump();
    std::string path = answer["backup"];
    EXPECT_NE(path.find("pre-apply"), std::string::npos) << path;
    Result<Layout> saved = store_->LoadBackup(path);
    ASSERT_TRUE(saved) << path;
    EXPECT_TRUE(model::SameLayout(*saved, phone_before));
  }
};

TEST_F(ApplyTest, DryRunReportsWithoutWriting) {
  StartPhone({});
  LoadAndEdit();
  const testing::History before = Snapshot();
  json answer = Apply({{"dry_run", true}});
  EXPECT_EQ(answer["ok"], true);
  EXPECT_EQ(answer["dry_run"], true);
  EXPECT_EQ(answer["confidence"], "simulated");
  EXPECT_EQ(answer["message"], "This was only a preview. Connect an iPhone to apply your changes for real.");
  EXPECT_EQ(answer["pages"], json::array({1}));
  EXPECT_EQ(answer["unplaced"], json::array({"com.test.tray"}));
  EXPECT_EQ(answer["conscription"], answer["unplaced"]);
  EXPECT_EQ(answer["warnings"],
            json::array({"1 installed app is not in this layout. iOS will choose where to put it."}));
  EXPECT_TRUE(std::filesystem::is_directory(answer["backup_dir"].get<std::string>()));
  EXPECT_EQ(Snapshot(), before);
  EXPECT_TRUE(store_->ListBackups().empty());
  EXPECT_EQ(PhoneNow(), PhoneLayout());
}

TEST_F(ApplyTest, AFollowedWriteIsVisibleAndBecomesTheBaseline) {
  // Every way a phone acknowledges a write it took.
  for (const char* reply : {"dict", "empty", "none"}) {
    StartPhone({"-set-reply", reply});
    LoadAndEdit({{"op", "place"}, {"app", "com.test.tray"}, {"list", 2}, {"at", -1}});
    const int64_t rev = Rev();
    const Layout sent = Snapshot().working;
    const std::string started = NowText();
    json answer = Apply({{"allow_unplaced", false}});
    const std::string ended = NowText();
    EXPECT_EQ(answer["ok"], true) << reply << " " << answer.dump();
    // When it happened, in UTC, as the server's clock says.
    const std::string when = answer.value("when", "");
    EXPECT_TRUE(when.size() == 20 && when >= started && when <= ended) << started << " " << when << " " << ended;
    EXPECT_EQ(answer["confidence"], "visible") << reply;
    EXPECT_EQ(answer["rejected"], false);
    EXPECT_EQ(answer["reply_ok"], true);
    EXPECT_EQ(answer["warnings"], nullptr);
    EXPECT_EQ(answer["conscripted"], nullptr);
    ExpectBackupOf(answer, PhoneLayout());
    EXPECT_TRUE(model::SameLayout(PhoneNow(), sent)) << reply;

    // A view drawn before the apply no longer names the layout.
    json state = Post("/api/state", json::object());
    EXPECT_EQ(state["rev"], rev + 1);
    EXPECT_EQ(answer["rev"], rev + 1);
    EXPECT_EQ(state["dirty"], false);
    EXPECT_EQ(state["last_verify"]["confidence"], "visible");
    EXPECT_EQ(state["last_verify"]["when"], when);
    // One undo brings back exactly the layout that was sent.
    EXPECT_EQ(Post("/api/undo", json::object())["ok"], true);
    EXPECT_EQ(Snapshot().working, sent);
  }
}

TEST_F(ApplyTest, TheReadBackJudgesHowClosely) {
  struct Case {
    std::vector<std::string> flags;
    json edit;
    bool ok;
    const char* confidence;
  } cases[] = {
      {{"-ignore-writes"}, SwapOnPageOne(), true, "no-op"},
      // The phone drops the empty page the layout asks for.
      {{"-rearrange-writes"}, {{"op", "move"}, {"from", "t2.0"}, {"list", 1}, {"at", -1}}, true, "partial"},
      {{"-set-reply", "error"}, SwapOnPageOne(), false, "rejected"},
  };
  for (const Case& c : cases) {
    StartPhone(c.flags);
    LoadAndEdit(c.edit);
    const testing::History before = Snapshot();
    json answer = Apply(json::object());
    EXPECT_EQ(answer["ok"], c.ok) << c.flags[0] << answer.dump();
    EXPECT_EQ(answer["confidence"], c.confidence) << c.flags[0];
    EXPECT_EQ(answer["rejected"], !c.ok);
    ExpectBackupOf(answer, PhoneLayout());
    // Whatever the verdict, the baseline is what the phone holds now, and
    // the revision moves on.
    EXPECT_EQ(Baseline(), PhoneNow()) << c.flags[0];
    const testing::History after = Snapshot();
    EXPECT_EQ(after.rev, before.rev + 1) << c.flags[0];
    EXPECT_EQ(answer["rev"], after.rev);
    if (std::string(c.confidence) == "partial") {
      // The phone took the layout: the editor shows what it holds, and
      // one undo brings back what was sent.
      EXPECT_EQ(after.working, Baseline());
      EXPECT_EQ(after.undo.back(), before.working);
      EXPECT_EQ(Post("/api/undo", json::object())["ok"], true);
      EXPECT_EQ(Snapshot().working, before.working);
      continue;
    }
    // Not taken: the user's layout is still there, still pending, and
    // Apply sends it again.
    EXPECT_EQ(after.working, before.working) << c.flags[0];
    EXPECT_EQ(after.undo, before.undo) << c.flags[0];
    json state = Post("/api/state", json::object());
    EXPECT_EQ(state["dirty"], true) << c.flags[0];
    EXPECT_EQ(state["changed"], json::array({1})) << c.flags[0];
    if (!c.ok) {
      EXPECT_EQ(answer["error"],
                "Your iPhone did not accept this layout. Unlock your iPhone, and then press Apply to iPhone again.");
      EXPECT_NE(answer["reply"].get<std::string>().find("ImportFailed"), std::string::npos);
    }
    json again = Apply(json::object());
    EXPECT_EQ(again["confidence"], c.confidence) << c.flags[0] << again.dump();
    EXPECT_TRUE(again.contains("reply")) << "the second apply wrote again: " << again.dump();
  }
}

TEST_F(ApplyTest, RefusalsWriteNothing) {
  StartPhone({});
  LoadAndEdit({{"op", "move"}, {"from", "t2.0"}, {"list", 0}, {"at", -1}});
  // Taking Delta off every page.
  studio_->WithState([](SessionState& s) { s.working[0].array()->pop_back(); });
  json answer = Apply(json::object());
  EXPECT_EQ(answer["ok"], false);
  EXPECT_EQ(answer["error"],
            "This layout would leave 1 app unplaced, which means it would not be on any page: Delta.");
  EXPECT_EQ(answer["leaves_unplaced"], true);
  EXPECT_TRUE(store_->ListBackups().empty());

  studio_->WithState([](SessionState& s) { s.working[1].array()->push_back(App("com.nowhere.ghost")); });
  answer = Apply({{"allow_unplaced", true}});
  EXPECT_EQ(answer["error"], "This layout includes an app that is not installed on your iPhone: Ghost.");
  EXPECT_FALSE(answer.contains("leaves_unplaced"));
  // Both faults at once: letting iOS place apps would not make it writable.
  EXPECT_FALSE(Apply(json::object()).contains("leaves_unplaced"));
  EXPECT_EQ(PostRaw("/api/apply", "{oops")["error"], "The request could not be understood. Please try again.");
  EXPECT_EQ(PhoneNow(), PhoneLayout());

  // Offline, a real apply only previews.
  std::string fixture = folder_.path() + "/fixture.plist";
  std::ofstream(fixture) << plist::WriteXML(plist::Value(plist::Array(PhoneLayout())));
  ASSERT_TRUE(studio_->LoadFixture(fixture, nullptr));
  answer = Apply(json::object());
  EXPECT_EQ(answer["ok"], true);
  EXPECT_EQ(answer["dry_run"], true);
  EXPECT_EQ(answer["warnings"][0], "Corvane is running in offline test mode, so nothing was sent to an iPhone.");
  EXPECT_TRUE(store_->ListBackups().empty());
}

TEST_F(ApplyTest, APhoneChangedSinceItWasReadIsNotOverwritten) {
  StartPhone({});
  LoadAndEdit();
  // Someone else rearranges the phone meanwhile.
  auto other = Studio::New(std::make_shared<store::Store>(folder_.path() + "/other"));
  ASSERT_TRUE(other);
  ASSERT_TRUE((*other)->LoadDevice("", false, nullptr));
  (*other)->WithState([](SessionState& s) {
    s.working[1].array()->push_back(s.working[2].array()->front());
    s.working[2].array()->clear();
  });
  ASSERT_EQ((*other)->Apply({})["ok"], true);
  const Layout theirs = PhoneNow();

  const testing::History before = Snapshot();
  json answer = Apply(json::object());
  EXPECT_EQ(answer["ok"], false);
  EXPECT_NE(answer["error"].get<std::string>().find("changed since Corvane read it"), std::string::npos);
  EXPECT_EQ(PhoneNow(), theirs);
  EXPECT_EQ(Snapshot(), before);
}

// A write whose read-back failed leaves the phone holding the layout sent
// while the session still compares with the one before: the record of what
// was sent lets the next apply take the phone's layout as its own instead
// of calling it changed by someone else.
TEST_F(ApplyTest, AfterAFailedReadBackTheNextApplyAdoptsTheLayoutSent) {
  StartPhone({"-drop-after", "6"});  // the read-back, the 7th request, is cut
  LoadAndEdit();
  const Layout sent = Snapshot().working;
  ASSERT_EQ(Apply(json::object())["ok"], false);
  const std::string record = store_->Root() + "/sent/00008030-00000000000000AA.plist";
  EXPECT_EQ(std::filesystem::status(record).permissions(),
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

  // Nothing edited since: nothing to write, and no second backup.
  StartPhone({}, Profile(sent));
  json answer = Apply(json::object());
  EXPECT_EQ(answer["ok"], true) << answer.dump();
  EXPECT_EQ(answer["message"], "Your iPhone already has this layout.");
  EXPECT_EQ(Baseline(), sent);
  EXPECT_EQ(store_->ListBackups().size(), 1u);

  // Cut again, then an edit: the apply goes on from the phone's layout,
  // saving it first.
  StartPhone({"-drop-after", "2"}, Profile(sent));
  json edit = SwapOnPageOne();
  edit["rev"] = Rev();
  ASSERT_EQ(Post("/api/edit", edit)["ok"], true);
  const Layout sent_again = Snapshot().working;
  ASSERT_EQ(Apply(json::object())["ok"], false);
  StartPhone({}, Profile(sent_again));
  edit["rev"] = Rev();
  ASSERT_EQ(Post("/api/edit", edit)["ok"], true);
  const Layout wanted = Snapshot().working;
  answer = Apply(json::object());
  EXPECT_EQ(answer["ok"], true) << answer.dump();
  EXPECT_EQ(answer["confidence"], "visible");
  ExpectBackupOf(answer, sent_again);
  EXPECT_EQ(PhoneNow(), wanted);

  // A layout Corvane never sent is still someone else's.
  Layout theirs = wanted;
  std::swap(theirs[1], theirs[2]);
  StartPhone({}, Profile(theirs));
  edit["rev"] = Rev();
  ASSERT_EQ(Post("/api/edit", edit)["ok"], true);
  answer = Apply(json::object());
  EXPECT_NE(answer.value("error", "").find("changed since Corvane read it"), std::string::npos) << answer.dump();
}

// The connection cut at each service request of a load and an apply in
// turn, until a run gets through: every run ends in a sentence within the
// bound, the session is filled whole or not at all, the phone holds its
// old layout or the whole new one, and nothing is written without a backup
// of the old one first. The icons are cached, so the runs stay short.
TEST_F(ApplyTest, ACutAtEveryRequestLeavesEverythingWhole) {
  StartPhone({});
  ASSERT_TRUE(LoadPhone(true));
  Layout edited = PhoneLayout();
  std::swap((*edited[1].array())[0], (*edited[1].array())[1]);
  bool got_through = false;
  for (int cut = 0; cut < 20 && !got_through; ++cut) {
    SCOPED_TRACE("cut after request " + std::to_string(cut));
    StartPhone({"-drop-after", std::to_string(cut), "-keep-writes"});
    auto session = Studio::New(store_);
    ASSERT_TRUE(session);
    Studio& studio = **session;
    studio.SetApplyTiming({std::chrono::milliseconds(400), 2, std::chrono::milliseconds(50), std::chrono::milliseconds(50)});
    const size_t backups = store_->ListBackups().size();
    auto started = std::chrono::steady_clock::now();
    auto phone_holds = [&] {
      Result<Layout> held = model::LoadBackup(phone_->profile() + "/layout.plist");
      EXPECT_TRUE(held);
      return held ? *held : Layout{};
    };

    Result<void> loaded = studio.LoadDevice("", true, nullptr);
    Layout baseline = studio.WithState([](const SessionState& s) { return s.baseline; });
    Layout working = studio.WithState([](const SessionState& s) { return s.working; });
    if (!loaded) {
      EXPECT_FALSE(Friendly(loaded.error()).empty());
      EXPECT_TRUE(baseline.empty() && working.empty());
      EXPECT_EQ(phone_holds(), PhoneLayout());
      continue;
    }
    EXPECT_EQ(baseline, PhoneLayout());
    EXPECT_EQ(working, PhoneLayout());
    studio.WithState([&edited](SessionState& s) { s.working = edited; });
    json answer = studio.Apply({});
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
    got_through = answer["ok"] == true;
    if (!got_through) {
      EXPECT_FALSE(answer.value("error", "").empty()) << answer.dump();
    }
    const Layout now = phone_holds();
    EXPECT_TRUE(now == PhoneLayout() || now == edited);
    if (now == edited) {
      ASSERT_EQ(store_->ListBackups().size(), backups + 1);
      ExpectBackupOf(answer, PhoneLayout());
    }
  }
  EXPECT_TRUE(got_through);
}

TEST_F(ApplyTest, AConnectionLostAtAnyStepIsNeverReportedAsDone) {
  // The load makes four service requests (layout, metrics, wallpaper,
  // app list); the apply then checks the phone's layout (5), writes (6)
  // and reads back (7).
  for (int dropped_after : {4, 5, 6}) {
    StartPhone({"-drop-after", std::to_string(dropped_after)});
    LoadAndEdit();
    const testing::History before = Snapshot();
    auto started = std::chrono::steady_clock::now();
    json answer = Apply(json::object());
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
    EXPECT_EQ(answer["ok"], false) << dropped_after << " " << answer.dump();
    EXPECT_NE(answer["error"].get<std::string>().find("The connection to your iPhone was interrupted."),
              std::string::npos)
        << answer.dump();
    if (dropped_after == 4) {
      // The check that the phone still holds the layout failed: nothing was
      // saved, and the answer claims no backup.
      EXPECT_FALSE(answer.contains("backup")) << answer.dump();
      EXPECT_TRUE(store_->ListBackups().empty());
    } else {
      ExpectBackupOf(answer, PhoneLayout());
    }
    EXPECT_EQ(Snapshot(), before) << dropped_after;
    EXPECT_FALSE(studio_->Applying());
  }
}

TEST_F(ApplyTest, NothingChangesWhileAnApplyIsWriting) {
  StartPhone({"-slow", "300"});
  LoadAndEdit();
  const testing::History before = Snapshot();
  json first;
  std::thread writer([&] { first = Apply({{"rev", before.rev}}); });
  // Bounded: the apply takes several slow replies, each 300 ms.
  for (int i = 0; i < 400 && !studio_->Applying(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_TRUE(studio_->Applying());
  const char* kBusy = "Corvane is writing to your iPhone. Try again in a moment.";
  json edit = SwapOnPageOne();
  edit["rev"] = before.rev;
  std::vector<std::pair<std::string, json>> tries = {
      {"/api/edit", edit}, {"/api/undo", json::object()}, {"/api/refresh", json::object()},
      {"/api/pages/add", json::object()}, {"/api/apply", json::object()}};
  for (const auto& [path, body] : tries) {
    json answer = Post(path, body);
    EXPECT_EQ(answer["ok"], false) << path;
    EXPECT_EQ(answer.value("error", ""), kBusy) << path;
  }
  EXPECT_EQ(Post("/api/connect", json::object())["busy"], true);
  json refresh = Post("/api/refresh", json::object());
  EXPECT_EQ(refresh["busy"], true);
  EXPECT_TRUE(refresh.contains("state"));
  writer.join();
  EXPECT_TRUE(first.contains("reply")) << first.dump();
  EXPECT_EQ(store_->ListBackups().size(), 1u);
  EXPECT_FALSE(studio_->Applying());
  EXPECT_EQ(Snapshot().rev, before.rev + 1);
}

// Dry runs beside a real apply read and leave alone the flag only the
// real one sets: edits made meanwhile are refused, never answered `ok` and
// then replaced by the read-back, and a second apply never gets through.
TEST_F(ApplyTest, DryRunsBesideAnApplyLeaveItsBusyStateAlone) {
  StartPhone({"-slow", "300"});
  LoadAndEdit();
  const testing::History before = Snapshot();
  // Previews already running when the apply starts: one that passed its
  // checks just before ends while the apply writes.
  std::atomic<bool> writing{true};
  std::vector<std::thread> previews;
  for (int k = 0; k < 8; ++k) {
    previews.emplace_back([&] {
      // Straight to the session, so that most of each run is the preview
      // itself rather than its HTTP exchange.
      for (int i = 0; i < 200000 && writing; ++i) (void)studio_->Apply({.allow_unplaced = false, .dry_run = true, .rev = std::nullopt});
    });
  }
  json first;
  std::thread writer([&] {
    first = Apply({{"rev", before.rev}});
    writing = false;
  });
  for (int i = 0; i < 400 && !studio_->Applying(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_TRUE(studio_->Applying()) << "the apply's busy state is gone while it writes";
  // Sent with the revision of the layout being written: busy while the
  // apply runs and stale once it has ended, so `ok` can only come from an
  // apply flag cleared too early.
  json edit = SwapOnPageOne();
  edit["rev"] = before.rev;
  int tried = 0, edits_ok = 0, applies_through = 0;
  for (int i = 0; i < 2000 && writing; ++i, ++tried) {
    if (Post("/api/edit", edit)["ok"] == true) ++edits_ok;
    if (Apply({{"rev", before.rev}}).contains("reply")) ++applies_through;
  }
  writer.join();
  for (std::thread& t : previews) t.join();
  EXPECT_EQ(edits_ok, 0) << tried << " edits sent";
  EXPECT_EQ(applies_through, 0);
  EXPECT_EQ(first["confidence"], "visible") << first.dump();
  EXPECT_EQ(store_->ListBackups().size(), 1u);
  EXPECT_EQ(Snapshot().rev, before.rev + 1);
}

TEST_F(ApplyTest, AnApplyOfAnotherRevisionIsRefusedAsStale) {
  StartPhone({});
  LoadAndEdit();
  const testing::History before = Snapshot();
  json answer = Apply({{"rev", before.rev - 1}});
  EXPECT_EQ(answer["stale"], true);
  EXPECT_EQ(answer["state"]["rev"], before.rev);
  // A dry run names the revision it reviewed; `"true"` is not a yes.
  EXPECT_EQ(Apply({{"dry_run", true}})["rev"], before.rev);
  EXPECT_EQ(Apply({{"dry_run", "true"}})["error"], "The request could not be understood. Please try again.");
  EXPECT_EQ(Apply({{"dry_run", 1}})["error"], "The request could not be understood. Please try again.");
  EXPECT_EQ(Snapshot(), before);
  EXPECT_TRUE(store_->ListBackups().empty());
  EXPECT_EQ(PhoneNow(), PhoneLayout());
}

// The phone takes the layout and the connection breaks before any reply:
// the read-back on a new connection says what happened.
TEST_F(ApplyTest, AConnectionBrokenAfterTheWriteIsJudgedByTheReadBack) {
  StartPhone({"-set-reply", "drop"});
  LoadAndEdit();
  const Layout sent = Snapshot().working;
  auto started = std::chrono::steady_clock::now();
  json answer = Apply(json::object());
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
  EXPECT_EQ(answer["ok"], true) << answer.dump();
  EXPECT_EQ(answer["confidence"], "visible");
  EXPECT_NE(answer["reply"].get<std::string>().find("the connection broke"), std::string::npos);
  EXPECT_FALSE(answer.contains("error")) << answer.dump();
  EXPECT_TRUE(model::SameLayout(PhoneNow(), sent));
  EXPECT_TRUE(model::SameLayout(Baseline(), sent));
}

// Store apps carry their genre on the phone: those are used with no
// request, the buyer's details beside them go nowhere, and the lookup
// service is asked only for the apps the phone gave no genre for.
TEST_F(PhoneTest, GenresFromThePhoneComeFirst) {
  std::string phone_json = kPhoneJSON;
  for (const char* bundle : {"com.test.bravo", "com.test.charlie"}) {
    std::string key = std::string("\"bundle\": \"") + bundle + "\"";
    phone_json.replace(phone_json.find(key), key.size(), key + ", \"genre\": \"Games\"");
  }
  StartPhone({}, {{"phone.json", phone_json},
                  {"layout.plist", plist::WriteXML(plist::Value(plist::Array(PhoneLayout())))}});
  net::testing::FakeService service([](const net::testing::Seen& seen) {
    nlohmann::json results = nlohmann::json::array();
    for (const std::string& id : net::testing::SplitCommas(net::testing::QueryValue(seen.target, "bundleId"))) {
      if (id == "com.test.delta") results.push_back({{"bundleId", id}, {"primaryGenreName", "Games"}});
    }
    return net::testing::Answer{200, nlohmann::json{{"results", results}}.dump()};
  });
  store::testing::WriteFile(folder_ / "prefs.json",
                            json{{"services", {{"lookup_url", service.Base()}}}}.dump());
  ASSERT_TRUE(LoadPhone());
  EXPECT_EQ(studio_->catalog().Cached("com.test.bravo"), (catalog::Entry{"Bravo", "Games"}));

  json arranged = Post("/api/arrange", {{"mode", "category"}, {"list", 1}, {"rev", Rev()}});
  ASSERT_EQ(arranged["ok"], true) << arranged.dump();
  EXPECT_EQ(arranged["folders"], json::array({"Games (2)"}));
  ASSERT_EQ(service.Requests().size(), 1u);
  EXPECT_EQ(net::testing::QueryValue(service.Requests()[0].target, "bundleId"),
            "com.test.dock,com.test.delta,com.test.tray");

  std::string kept = store::testing::ReadFile(folder_ / "catalog.json") + studio_->StateJSON().dump();
  for (const char* secret : {"buyer@example.invalid", "Robin", "8123456789", "purchaseDate"}) {
    EXPECT_EQ(kept.find(secret), std::string::npos) << secret;
  }
}

}  // namespace
}  // namespace corvane::server
