/*
 * Drives the settings, backup and saved-layout routes by calling their handlers straight from the
 * router, with no HTTP server in between. The fixture gives each test a new data folder, store,
 * session and router. A test posts a body, compares the decoded answer, and then often looks into
 * the store or the session to see what really changed. A session starts without a layout, so tests
 * that need a phone's layout call LoadDemo first. Gate keeps a load in progress while the connect
 * route is tried.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <future>
#include <mutex>

#include "base/json.h"
#include "base/text.h"
#include "model/layout_file.h"
#include "server/handler.h"
#include "store/test_folder.h"

namespace corvane::server {
namespace {

using store::testing::TempFolder;
using nlohmann::json;

// The sentences are spelled out again here instead of being shared with the code under test, so a
// change of wording there shows up as a failure.
const char* const kWarningOpening =
    "This layout was saved on a different iPhone, or before some apps were installed or deleted. ";
const char* const kOpened = "The layout is now open in the editor. Nothing has been sent to your iPhone yet.";

std::string Demo() { return std::string(CORVANE_SOURCE_DIR) + "/examples/demo.plist"; }

// Holds loader runs until the test lets them go, counting the runs.
struct Gate {
  // Guards `open` and `runs`, which the loader and the test both use.
  std::mutex mu;
  std::condition_variable cv;
  // Never set back to false: once opened, the gate lets later runs straight through.
  bool open = false;
  int runs = 0;
  void Open() {
    std::lock_guard<std::mutex> l(mu);
    open = true;
    cv.notify_all();
  }
  // Called by the loader.
  void Pass() {
    std::unique_lock<std::mutex> l(mu);
    // Counted before the wait, so AwaitRuns can see a run that is still being held.
    ++runs;
    cv.notify_all();
    cv.wait(l, [&] { return open; });
  }
  // Waits until the loader has started `n` runs, then answers how many.
  int AwaitRuns(int n) {
    std::unique_lock<std::mutex> l(mu);
    // The wait is bounded, and a timeout still returns the count, so a loader that never starts
    // fails the caller's assertion instead of hanging the test.
    cv.wait_for(l, std::chrono::seconds(5), [&] { return runs >= n; });
    return runs;
  }
};

// A session over a throw-away data folder, with the settings routes.
// A committed change's answer without what every commit adds (`rev` and
// the state view drawn at it), after checking the two agree.
json Committed(json answer) {
  EXPECT_TRUE(answer.contains("state")) << answer.dump();
  EXPECT_EQ(answer["rev"], answer["state"]["rev"]);
  // Both differ from commit to commit; without them a test can compare the rest of the answer as a
  // whole.
  answer.erase("rev");
  answer.erase("state");
  return answer;
}

// The order of the members matters. The store is built from the folder's path, and the routes in
// `router_` hold a reference to the session, so the router is declared last and destroyed first,
// and the folder outlives everything that uses it.
class SettingsRoutesTest : public ::testing::Test {
 protected:
  SettingsRoutesTest() : store_(std::make_shared<store::Store>(folder_.path())) {
    auto studio = Studio::New(store_);
    EXPECT_TRUE(studio);
    // EXPECT_TRUE does not stop the constructor, so a session that could not be made is reported
    // just before it is used here.
    studio_ = std::move(*studio);
    registerSettingsRoutes(router_, *studio_);
  }

  // The decoded answer of `path` to a POST with the bytes `body`.
  json CallRaw(const std::string& path, const std::string& body, bool too_large = false) {
    const RouteFn* route = router_.Find(path);
    EXPECT_NE(route, nullptr) << path;
    // EXPECT_NE lets the test go on, so this return is what keeps a missing route from being
    // called through a null pointer.
    if (route == nullptr) return json();
    HttpRequest request{"POST", path, {}, body, too_large};
    HttpReply reply = (*route)(request);
    // Refusals come back with status 200 as well; whether a request worked is told by `ok` in the
    // body.
    EXPECT_EQ(reply.status, 200) << path;
    EXPECT_EQ(reply.content_type, "application/json") << path;
    json answer = ParseJSON(reply.body);
    EXPECT_TRUE(answer.is_object()) << path << ": " << reply.body;
    return answer;
  }
  json Call(const std::string& path, const json& body) { return CallRaw(path, EncodeJSON(body)); }
  // An empty body stands for a request that sends nothing.
  json Call(const std::string& path) { return CallRaw(path, ""); }

  // A failed ASSERT in a helper ends the helper and not the test that called it; the test goes on
  // without a layout.
  void LoadDemo() { ASSERT_TRUE(studio_->LoadFixture(Demo(), nullptr)); }
  // Like Working, returns a copy made under the session lock, so it stays as it was while later
  // requests change the session.
  model::Layout Baseline() { return studio_->WithState([](SessionState& s) { return s.baseline; }); }
  model::Layout Working() { return studio_->WithState([](SessionState& s) { return s.working; }); }
  // Read before and after a request, the pair tells whether it committed: a commit moves the
  // revision, and a change that can be undone also adds a step.
  std::pair<int64_t, size_t> RevAndUndo() {
    return studio_->WithState([](SessionState& s) { return std::make_pair(s.rev, s.undo.size()); });
  }

  TempFolder folder_;
  std::shared_ptr<store::Store> store_;
  std::unique_ptr<Studio> studio_;
  Router router_;
};

// The demo layout with the first `missing` dock apps taken out and `extra`
// apps the demo does not have put into the dock.
model::Layout Variant(model::Layout layout, size_t missing, size_t extra) {
  // List 0 of a layout is the dock. `layout` was passed by value, so the caller's copy is not
  // edited.
  plist::Array& dock = *layout[0].array();
  // `missing` must not exceed the number of apps in the dock, or the range would run past its end.
  dock.erase(dock.begin(), dock.begin() + static_cast<std::ptrdiff_t>(missing));
  // With `extra` 2 the dock gains com.example.extra0 and com.example.extra1, after the apps that
  // were kept.
  for (size_t i = 0; i < extra; ++i) dock.push_back(model::NewIcon("com.example.extra" + std::to_string(i)));
  return layout;
}

TEST_F(SettingsRoutesTest, StatusFollowsTheOnboardedFlagAndKeepsTheOtherSettings) {
  EXPECT_EQ(Call("/api/status"), json({{"phase", "idle"}, {"step", ""}, {"error", ""}, {"onboarded", false}, {"icon_set", nullptr}}));
  // Written straight to the store, so that the display settings and the pin are there to be lost
  // if the route rewrote more than its own flag.
  ASSERT_TRUE(store_->SavePrefs(false, {{"grid", "on"}}, {"com.example.a"}));

  EXPECT_EQ(Call("/api/onboarded", json{{"seen", true}}), json({{"ok", true}}));
  EXPECT_EQ(Call("/api/status")["onboarded"], true);
  // An absent or unreadable `seen` means false: the welcome comes back.
  EXPECT_EQ(CallRaw("/api/onboarded", "{not json"), json({{"ok", true}}));
  EXPECT_EQ(Call("/api/status")["onboarded"], false);

  // Two writes of the flag have gone by, and the other two settings must be as they were stored.
  store::Prefs prefs = store_->LoadPrefs();
  EXPECT_EQ(prefs.ui, (std::map<std::string, std::string>{{"grid", "on"}}));
  EXPECT_EQ(prefs.pinned, std::vector<std::string>{"com.example.a"});
}

TEST_F(SettingsRoutesTest, StatusAnswersWhileTheSessionLockIsHeld) {
  // The future lives outside the locked section: a status that waits for
  // the lock then finishes once the lock is released, instead of hanging.
  std::future<json> status;
  // WithState holds the session lock while its function runs. The request is made from a second
  // thread, since this one is busy holding the lock, and it has five seconds to finish before the
  // lock is let go.
  bool answered = studio_->WithState([&](SessionState&) {
    status = std::async(std::launch::async, [&] { return Call("/api/status"); });
    return status.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
  });
  EXPECT_TRUE(answered) << "/api/status waited for the session lock";
  // get() also joins the request, so it is over before the fixture is torn down.
  EXPECT_EQ(status.get()["phase"], "idle");
}

TEST_F(SettingsRoutesTest, ConnectWithoutALoaderStartsNothing) {
  LoadDemo();
  // Sets the phase to `ready` by hand, as no load has run; the connect request must then leave it
  // there.
  studio_->Ready();
  auto before = RevAndUndo();
  EXPECT_EQ(Call("/api/connect"), json({{"phase", "ready"}, {"step", ""}, {"error", ""}}));
  EXPECT_EQ(studio_->Progress().phase, "ready");
  EXPECT_EQ(RevAndUndo(), before);
}

// The loader stops at the gate, which makes `loading` a lasting state that can be looked at. The
// run count then shows which connect requests really started a load: one after the first two
// starts, two after the last.
TEST_F(SettingsRoutesTest, ConnectDuringALoadStartsNothingAndAfterItStartsAnother) {
  Gate gate;
  // The loader holds `gate` by reference and the session keeps it for later runs, so each load has
  // to end before this function returns.
  studio_->Begin([&](const ProgressFn&) -> Result<void> {
    gate.Pass();
    return {};
  });
  // Without this wait, the connect below could come before the loader had started.
  ASSERT_EQ(gate.AwaitRuns(1), 1);
  json loading = {{"phase", "loading"}, {"step", "Looking for an iPhone\u2026"}, {"error", ""}};
  // Begin finds a load already running, so the answer is simply the progress of that load.
  EXPECT_EQ(Call("/api/connect"), loading);
  json status = Call("/api/status");
  EXPECT_EQ(status["phase"], "loading");
  EXPECT_EQ(status["step"], "Looking for an iPhone\u2026");

  // The gate has to open before WaitForLoad, or the loader and the test would wait for each other.
  gate.Open();
  studio_->WaitForLoad();
  // Still one run: the connect sent during the load was not queued up for later.
  EXPECT_EQ(gate.AwaitRuns(1), 1);
  EXPECT_EQ(Call("/api/status")["phase"], "ready");
  // The stored loader serves the Try again button.
  Call("/api/connect");
  studio_->WaitForLoad();
  // The route calls Begin without a loader, so a second run can come only from the one stored by
  // the first call.
  EXPECT_EQ(gate.AwaitRuns(2), 2);
}

TEST_F(SettingsRoutesTest, PrefsKeepAtMost32EntriesWithinTheSizeLimits) {
  EXPECT_EQ(Call("/api/prefs"), json({{"ui", nullptr}}));
  // Sets the flag and a pin, which the saves below must leave alone; they are read back at the
  // end.
  ASSERT_TRUE(store_->SavePrefs(true, {}, {"com.example.a"}));

  json many = json::object();
  // Eight entries more than the limit. The loop in KeptUi stops once 32 are kept, and the test
  // leaves open which ones those are.
  for (int i = 0; i < 40; ++i) many["k" + std::to_string(i)] = "v" + std::to_string(i);
  EXPECT_EQ(Call("/api/prefs/save", json{{"ui", many}}), json({{"ok", true}}));
  json stored = Call("/api/prefs")["ui"];
  ASSERT_TRUE(stored.is_object());
  EXPECT_EQ(stored.size(), 32u);
  // Each kept entry must still have the value it was sent with.
  for (auto& [key, value] : stored.items()) EXPECT_EQ(many[key], value) << key;

  // Keys not sent are dropped; entries over a limit are skipped, not cut.
  json limits = {{std::string(32, 'k'), "fits"},        {std::string(33, 'k'), "key too long"},
                 {"fits", std::string(64, 'v')},        {"too-long", std::string(65, 'v')},
                 {"number", 3}};
  // The field is sent as `UI` although the route asks for `ui`, so the test also pins down that
  // the case of a field name does not matter.
  EXPECT_EQ(Call("/api/prefs/save", json{{"UI", limits}}), json({{"ok", true}}));
  // Key and value limits are inclusive: 32 and 64 bytes fit, 33 and 65 do not. The number is
  // skipped because only text values are kept.
  EXPECT_EQ(Call("/api/prefs")["ui"], json({{std::string(32, 'k'), "fits"}, {"fits", std::string(64, 'v')}}));

  // A save replaces the whole map, so a body without `ui` empties it; an empty map is then shown
  // as null.
  EXPECT_EQ(Call("/api/prefs/save", json::object()), json({{"ok", true}}));
  EXPECT_EQ(Call("/api/prefs"), json({{"ui", nullptr}}));
  store::Prefs prefs = store_->LoadPrefs();
  EXPECT_TRUE(prefs.onboarded);
  EXPECT_EQ(prefs.pinned, std::vector<std::string>{"com.example.a"});
}

// A hand-edited prefs.json with a stray comma: the page is told once, and
// a settings save afterwards neither fails nor erases the file's planner
// settings and pins, which stay in the damaged copy.
TEST_F(SettingsRoutesTest, ADamagedPrefsFileIsToldOnceAndSurvivesASettingsSave) {
  // The comma after the planner's value is what makes this invalid JSON.
  const std::string by_hand =
      R"({"onboarded": true, "pinned": ["com.example.a"], "services": {"planner_model": "m",}})";
  store::testing::WriteFile(folder_ / "prefs.json", by_hand);
  const std::string warning =
      "Your settings file could not be read, so Corvane kept it aside as prefs.json.damaged in its data "
      "folder "
      "and is using the default settings.";
  // The first call both sets the file aside and reports it; the report is used up by being read,
  // so the same call right after has no warning.
  EXPECT_EQ(Call("/api/prefs"), json({{"ui", nullptr}, {"warning", warning}}));
  EXPECT_EQ(Call("/api/prefs"), json({{"ui", nullptr}}));
  // The save starts from default settings, as the damaged file has already been moved out of the
  // way.
  EXPECT_EQ(Call("/api/prefs/save", json{{"ui", {{"theme", "dark"}}}}), json({{"ok", true}}));
  EXPECT_EQ(Call("/api/prefs")["ui"], json({{"theme", "dark"}}));
  // The copy must equal the original byte for byte, so what was written by hand can still be
  // recovered.
  EXPECT_EQ(store::testing::ReadFile(folder_ / "prefs.json.damaged"), by_hand);
}

// The service addresses are set by hand or by a packager: no route shows
// them to the page or lets a page change them.
TEST_F(SettingsRoutesTest, ServiceAddressesNeverReachThePage) {
  store::testing::WriteFile(folder_ / "prefs.json",
                            R"({"onboarded": true, "services": {"lookup_url": "http://127.0.0.1:9/x"}})");
  // Kept apart from the file's text, to compare with what the store reads after the routes have
  // written.
  const json services = {{"lookup_url", "http://127.0.0.1:9/x"}};
  EXPECT_EQ(Call("/api/prefs"), json({{"ui", nullptr}}));
  // The extra `services` field is ignored: the route takes `ui` from the body and nothing else.
  EXPECT_EQ(Call("/api/prefs/save", json{{"ui", {{"zoom", "2"}}}, {"services", {{"lookup_url", "http://evil"}}}}),
            json({{"ok", true}}));
  // Pinning and the onboarded flag are the other two routes that rewrite the file, so each of the
  // three gets a chance to drop or change the addresses.
  EXPECT_EQ(Call("/api/pinned", json{{"bundle", "com.example.a"}, {"on", true}})["ok"], true);
  EXPECT_EQ(Call("/api/onboarded", json{{"seen", false}}), json({{"ok", true}}));
  EXPECT_EQ(Call("/api/prefs"), json({{"ui", {{"zoom", "2"}}}}));
  EXPECT_EQ(store_->LoadPrefs().services, services);
}

// The cases run in order on one store, each starting from the list the one before left. From a, b,
// a, pinning a first removes both copies and then appends one, giving b, a. Unpinning b leaves a,
// and a request without `on` counts as an unpin and leaves nothing. After c is pinned, the last
// two ids are not valid bundles, so the list stays at c although the answers say ok.
TEST_F(SettingsRoutesTest, PinnedListChangesOneBundleAtATime) {
  ASSERT_TRUE(store_->SavePrefs(true, {{"grid", "on"}}, {"a", "b", "a"}));
  struct Case {
    const char* label;
    json body;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {"pin drops duplicates and goes last", {{"bundle", "a"}, {"on", true}}, {"b", "a"}},
      {"pin twice keeps one", {{"bundle", "a"}, {"on", true}}, {"b", "a"}},
      {"unpin", {{"bundle", "b"}, {"on", false}}, {"a"}},
      {"absent on unpins", {{"bundle", "a"}}, {}},
      {"empty bundle", {{"bundle", ""}, {"on", true}}, {}},
      {"new bundle", {{"bundle", "c"}, {"on", true}}, {"c"}},
      {"not a bundle id", {{"bundle", "not a bundle"}, {"on", true}}, {"c"}},
      {"a 4 MiB id", {{"bundle", std::string(4u << 20, 'a')}, {"on", true}}, {"c"}},
  };
  for (const Case& c : cases) {
    json answer = Call("/api/pinned", c.body);
    EXPECT_EQ(answer, json({{"ok", true}, {"pinned", c.want}})) << c.label;
    // Read from the store as well, since the answer is built from the route's own copy of the
    // list.
    EXPECT_EQ(store_->LoadPrefs().pinned, c.want) << c.label;
  }
  store::Prefs prefs = store_->LoadPrefs();
  EXPECT_TRUE(prefs.onboarded);
  EXPECT_EQ(prefs.ui.at("grid"), "on");
}

TEST_F(SettingsRoutesTest, FullPinnedListRefusesNewBundlesQuietly) {
  std::vector<std::string> full;
  // 200 is the most the route lets the list grow to.
  for (int i = 0; i < 200; ++i) full.push_back("app" + std::to_string(i));
  ASSERT_TRUE(store_->SavePrefs(false, {}, full));

  // With all 200 places taken, the new bundle is left out and the answer is still ok; the page can
  // tell from the list it gets back.
  EXPECT_EQ(Call("/api/pinned", json{{"bundle", "new"}, {"on", true}}), json({{"ok", true}, {"pinned", full}}));
  // Pinning one already there frees its place first, so it moves last.
  json moved = Call("/api/pinned", json{{"bundle", "app0"}, {"on", true}})["pinned"];
  // Taking out app0 leaves 199, which is under the limit, so it can be appended again and the
  // total is unchanged.
  ASSERT_EQ(moved.size(), 200u);
  EXPECT_EQ(moved.front(), "app1");
  EXPECT_EQ(moved.back(), "app0");
}

TEST_F(SettingsRoutesTest, SaveBeforeALayoutOrWithAnUnreadableBodyFails) {
  // Sent before LoadDemo, while the working layout is still empty.
  EXPECT_EQ(Call("/api/save", json{{"name", "Mine"}}),
            json({{"ok", false}, {"error", "There is no layout to save yet."}}));
  LoadDemo();
  json not_understood = {{"ok", false}, {"error", "The request could not be understood. Please try again."}};
  EXPECT_EQ(CallRaw("/api/save", "{\"name\": "), not_understood);
  EXPECT_EQ(CallRaw("/api/save", "[]"), not_understood);
  EXPECT_EQ(CallRaw("/api/save", "{}", /*too_large=*/true), not_understood);
  // None of the refused requests may have left a file behind.
  EXPECT_EQ(Call("/api/saved")["saved"], json::array());
}

// SaveLayout trims the name that was sent and, if nothing is left, takes the phone's name, and
// then plain "Layout". The answer shows the name as chosen, while the file name is a simplified
// form of it: "Anna's iPhone" is stored as Annas-iPhone.plist.
TEST_F(SettingsRoutesTest, SaveNamesTheLayoutAfterTheNameOrThePhone) {
  LoadDemo();
  struct Case {
    const char* label;
    std::string phone;
    std::string sent;
    std::string name;
    std::string file;
  };
  const Case cases[] = {
      {"blank name, phone with apostrophe", "Anna's iPhone", "  ", "Anna's iPhone", "Annas-iPhone.plist"},
      {"trimmed name", "Anna's iPhone", "\t Trip plans \n", "Trip plans", "Trip-plans.plist"},
      {"no name anywhere", "", "", "Layout", "Layout.plist"},
  };
  for (const Case& c : cases) {
    // Set anew for each case, because the session has one phone name and the last case needs it
    // empty.
    studio_->WithState([&](SessionState& s) { s.info.name = c.phone; });
    json answer = Call("/api/save", json{{"name", c.sent}});
    std::string path = folder_ / ("saved/" + c.file);
    EXPECT_EQ(answer, json({{"ok", true},
                            {"name", c.name},
                            {"path", path},
                            {"message", "Saved as \u201C" + c.name + "\u201D."}}))
        << c.label;
    // The file is read back without going through the store, and must hold the same layout as the
    // editor.
    auto written = model::LoadBackup(path);
    ASSERT_TRUE(written) << c.label;
    EXPECT_EQ(*written, Working()) << c.label;
  }

  json saved = Call("/api/saved")["saved"];
  // The three names lead to three different files, so no case overwrote another.
  ASSERT_EQ(saved.size(), 3u);
  for (const json& entry : saved) {
    EXPECT_EQ(entry.size(), 5u);
    // The entries are found by file name, so the test does not depend on the order of the list.
    if (entry["file"] != "Annas-iPhone.plist") continue;
    EXPECT_EQ(entry["name"], "Anna's iPhone");
    EXPECT_EQ(entry["path"], folder_ / "saved/Annas-iPhone.plist");
    EXPECT_EQ(entry["size"], std::filesystem::file_size(folder_ / "saved/Annas-iPhone.plist"));
    EXPECT_EQ(entry["when"].get<std::string>().size(), 16u);
  }
}

// Covers both stages of refusal: a `name` that is not text is turned down by the route itself, and
// text with control characters or too many characters by SaveLayout.
TEST_F(SettingsRoutesTest, SaveTakesOnlyNamesThatAreTextWithoutControlsWithin200Characters) {
  LoadDemo();
  const json not_understood = {{"ok", false},
                               {"error", "The request could not be understood. Please try again."}};
  const json control = {{"ok", false},
                        {"error", "A layout name cannot hold line breaks or other control characters."}};
  const json too_long = {{"ok", false}, {"error", "A name can be at most 200 characters long."}};
  std::string accents_200;
  // Two bytes each in UTF-8, so 400 bytes in all; the name is accepted because the limit counts
  // characters and not bytes.
  for (int i = 0; i < 200; ++i) accents_200 += "\u00e9";
  struct Case {
    const char* label;
    std::string body;
    json refusal;  // null when the name is taken
  };
  const Case cases[] = {
      {"a number", R"({"name":123})", not_understood},
      {"null", R"({"name":null})", not_understood},
      {"a list", R"({"name":["Mine"]})", not_understood},
      {"an object", R"({"name":{"x":"Mine"}})", not_understood},
      {"C0", json{{"name", "Tab\there"}}.dump(), control},
      {"DEL", json{{"name", "Del\x7f"}}.dump(), control},
      {"C1 (NEL)", json{{"name", "Next\u0085line"}}.dump(), control},
      {"C1 (CSI)", json{{"name", "\u009b31m"}}.dump(), control},
      {"201 characters", json{{"name", std::string(201, 'a')}}.dump(), too_long},
      {"200 characters", json{{"name", std::string(200, 'a')}}.dump(), nullptr},
      {"200 two-byte characters", json{{"name", accents_200}}.dump(), nullptr},
  };
  for (const Case& c : cases) {
    // The cases hold ready-made JSON text, which is sent unchanged.
    json answer = CallRaw("/api/save", c.body);
    if (c.refusal.is_null()) {
      EXPECT_EQ(answer.value("ok", false), true) << c.label << ": " << answer;
    } else {
      EXPECT_EQ(answer, c.refusal) << c.label;
    }
  }
  // Just the two names of exactly 200 characters were stored.
  EXPECT_EQ(Call("/api/saved")["saved"].size(), 2u);
}

TEST_F(SettingsRoutesTest, APhoneNameThatIsNoFitLayoutNameIsCleanedForTheDefault) {
  LoadDemo();
  // Starts with a control character, has another before the bracket, and with the loop below is
  // over the limit too. As a name typed by the user it would be refused.
  std::string long_phone = "\u0085Ann\x1b[31m";
  for (int i = 0; i < 300; ++i) long_phone += "\u00e9";
  studio_->WithState([&](SessionState& s) { s.info.name = long_phone; });
  // The empty name is what makes SaveLayout turn to the phone's name.
  json answer = Call("/api/save", json{{"name", ""}});
  ASSERT_EQ(answer.value("ok", false), true) << answer;
  const std::string name = answer["name"];
  // "Ann[31m" is 7 characters, so 193 of the 300 accented letters are kept.
  EXPECT_EQ(CharacterCount(name), 200u);
  // Cleaning takes out the control characters alone; the printable "[31m" that followed one of
  // them stays.
  EXPECT_TRUE(name.starts_with("Ann[31m\u00e9")) << name;
  EXPECT_FALSE(HasControlCharacter(name));
}

TEST_F(SettingsRoutesTest, SaveReportsTheStoresSentenceWhenTheFolderCannotBeWritten) {
  LoadDemo();
  // A file where the saved folder belongs makes every write under it fail.
  store::testing::WriteFile(folder_ / "saved", "in the way");
  // SaveLayout passes the store's own error text on unchanged.
  EXPECT_EQ(Call("/api/save", json{{"name", "Mine"}}),
            json({{"ok", false},
                  {"error",
                   "Corvane could not save this layout. Please check that your Mac has free disk space, and "
                   "then try again."}}));
}

// The warning compares the opened apps with the phone's layout, not with what was in the editor,
// so the cases do not affect one another. With 1 missing and 2 extra it first counts the 2 apps
// that cannot be applied and then the 1 that would be on no page. The second case swaps the
// numbers, to try singular and plural in both places.
TEST_F(SettingsRoutesTest, OpeningASavedLayoutWarnsAboutAppsThatDiffer) {
  LoadDemo();
  const model::Layout phone = Baseline();
  struct Case {
    size_t missing;
    size_t extra;
    std::string warning;  // empty: no warning
  };
  const Case cases[] = {
      {1, 2,
       std::string(kWarningOpening) +
           "2 apps in it are not installed on this iPhone and cannot be applied. 1 app on this iPhone is "
           "missing from it and would not be on any page."},
      {2, 1,
       std::string(kWarningOpening) +
           "1 app in it is not installed on this iPhone and cannot be applied. 2 apps on this iPhone are "
           "missing from it and would not be on any page."},
      {0, 1, std::string(kWarningOpening) + "1 app in it is not installed on this iPhone and cannot be applied."},
      {0, 0, ""},
  };
  for (const Case& c : cases) {
    std::string label = "missing " + std::to_string(c.missing) + ", extra " + std::to_string(c.extra);
    model::Layout layout = Variant(phone, c.missing, c.extra);
    // Checks the premise of the case: if a dock app taken out were also on another page, the set
    // of apps would not shrink and the counts in the warning would be off.
    ASSERT_EQ(model::AppSet(layout).size(), model::AppSet(phone).size() - c.missing + c.extra) << label;
    auto path = store_->SaveLayout(layout, label);
    ASSERT_TRUE(path) << label;
    // Read after the file is saved and right before it is opened, so the difference below belongs
    // to that one request.
    auto [rev, undo] = RevAndUndo();

    json want = {{"ok", true}, {"message", kOpened}};
    // Without a difference the key must be absent altogether, not an empty text.
    if (!c.warning.empty()) want["warning"] = c.warning;
    EXPECT_EQ(Committed(Call("/api/saved/open", json{{"path", *path}})), want) << label;

    EXPECT_EQ(Working(), layout) << label;
    // Opening a file changes the editor only; what the phone is known to have stays the same.
    EXPECT_EQ(Baseline(), phone) << label;
    EXPECT_EQ(RevAndUndo(), std::make_pair(rev + 1, undo + 1)) << label;
  }
}

TEST_F(SettingsRoutesTest, OpeningASavedLayoutWithoutAPhoneLayoutGivesNoWarning) {
  // Read straight from the file instead of through LoadDemo, which leaves the session without a
  // phone layout.
  auto demo = model::LoadBackup(Demo());
  ASSERT_TRUE(demo);
  // One app missing and two extra would bring a warning if there were a phone layout to compare
  // with.
  auto path = store_->SaveLayout(Variant(*demo, 1, 2), "Elsewhere");
  ASSERT_TRUE(path);
  EXPECT_EQ(Committed(Call("/api/saved/open", json{{"path", *path}})), json({{"ok", true}, {"message", kOpened}}));
  EXPECT_EQ(Working(), Variant(*demo, 1, 2));
  // The revision moves from 0 to 1, but there is no undo step, as no layout was open before this
  // one.
  EXPECT_EQ(RevAndUndo(), std::make_pair(int64_t{1}, size_t{0}));
}

TEST_F(SettingsRoutesTest, OpeningSomethingElseFailsAndLeavesTheSession) {
  LoadDemo();
  // Nothing has been saved yet, so the folder has to be made before a file can be put in it.
  std::filesystem::create_directories(folder_ / "saved");
  store::testing::WriteFile(folder_ / "saved/broken.plist", "not a property list");
  // A valid layout in the wrong place, so its refusal must come from where it is and not from what
  // it holds.
  store::testing::WriteFile(folder_ / "elsewhere.plist", model::EncodeLayout(Baseline()));
  struct Case {
    std::string path;
    std::string error;
  };
  // The first four get the sentence used when the store does not take the path for a saved layout,
  // among them one that starts in the saved folder and leaves it through "..". The last two pass
  // that check and fail when the file is read.
  const Case cases[] = {
      {"", "That file is not a saved layout."},
      {folder_ / "elsewhere.plist", "That file is not a saved layout."},
      {folder_ / "saved/../elsewhere.plist", "That file is not a saved layout."},
      {folder_ / "saved/broken.plist.name", "That file is not a saved layout."},
      {folder_ / "saved/gone.plist", "That layout could not be opened. It may have been moved or deleted."},
      {folder_ / "saved/broken.plist",
       "That layout file is damaged or is not a Home Screen layout, so it could not be opened."},
  };
  auto before = RevAndUndo();
  for (const Case& c : cases) {
    EXPECT_EQ(Call("/api/saved/open", json{{"path", c.path}}), json({{"ok", false}, {"error", c.error}})) << c.path;
  }
  // Compared once after all the cases, which is enough because the revision would keep any change
  // made on the way.
  EXPECT_EQ(RevAndUndo(), before);
}

TEST_F(SettingsRoutesTest, DeletingASavedLayoutTwiceSaysItIsGone) {
  LoadDemo();
  auto path = store_->SaveLayout(Baseline(), "Old");
  ASSERT_TRUE(path);
  EXPECT_EQ(Call("/api/saved/delete", json{{"path", *path}}), json({{"ok", true}}));
  EXPECT_EQ(Call("/api/saved")["saved"], json::array());
  EXPECT_EQ(Call("/api/saved/delete", json{{"path", *path}}),
            json({{"ok", false}, {"error", "That saved layout has already been deleted."}}));
  // The demo file exists and is a layout, but lies outside the saved folder.
  EXPECT_EQ(Call("/api/saved/delete", json{{"path", Demo()}}),
            json({{"ok", false}, {"error", "That file is not one of your saved layouts, so it was not deleted."}}));
  // It belongs to the source tree, so the test makes sure the refusal came before anything was
  // removed.
  EXPECT_TRUE(std::filesystem::exists(Demo()));
}

TEST_F(SettingsRoutesTest, RestoreStagesABackupInTheEditor) {
  LoadDemo();
  const model::Layout phone = Baseline();
  // One dock app fewer than the phone has, so the opened backup can be told apart from the layout
  // already there.
  model::Layout earlier = Variant(phone, 1, 0);
  auto path = store_->SaveBackup(earlier, "pre-apply", "");
  ASSERT_TRUE(path);
  // The route takes the bare file name, as the list of backups gives it, and not the full path.
  std::string file = std::filesystem::path(*path).filename();

  json backups = Call("/api/backups")["backups"];
  ASSERT_EQ(backups.size(), 1u);
  EXPECT_EQ(backups[0]["file"], file);
  EXPECT_EQ(backups[0]["path"], *path);
  EXPECT_EQ(backups[0]["note"], "");
  EXPECT_EQ(backups[0]["size"], std::filesystem::file_size(*path));
  EXPECT_EQ(backups[0]["when"].get<std::string>().size(), 19u);

  auto [rev, undo] = RevAndUndo();
  // The backup lacks an app that the phone has, yet the answer has no warning: unlike OpenSaved,
  // Restore does not compare the apps.
  EXPECT_EQ(Committed(Call("/api/restore", json{{"file", file}})),
            json({{"ok", true},
                  {"staged", true},
                  {"message",
                   "The snapshot is now open in the editor. Check the pending changes, and then press Apply "
                   "to iPhone to write it to your iPhone."}}));
  EXPECT_EQ(Working(), earlier);
  EXPECT_EQ(Baseline(), phone);
  // A single undo step brings back what was in the editor before.
  EXPECT_EQ(RevAndUndo(), std::make_pair(rev + 1, undo + 1));
}

TEST_F(SettingsRoutesTest, RestoreRefusesWhatIsNotABackup) {
  LoadDemo();
  EXPECT_EQ(Call("/api/backups"), json({{"backups", json::array()}}));
  struct Case {
    std::string file;
    std::string error;
  };
  const Case cases[] = {
      {"", "Please choose a backup to open."},
      {"../prefs.json", "That file is not one of Corvane's backups, so it cannot be opened."},
      {"layout-20240309-140501-pre-apply.plist",
       "That backup could not be found. It may have been moved or deleted."},
  };
  auto before = RevAndUndo();
  for (const Case& c : cases) {
    EXPECT_EQ(Call("/api/restore", json{{"file", c.file}}), json({{"ok", false}, {"error", c.error}})) << c.file;
  }
  // This route reads its body strictly, so text that is not JSON is refused instead of counting as
  // an empty object.
  EXPECT_EQ(CallRaw("/api/restore", "garbage")["error"], "The request could not be understood. Please try again.");
  // No refusal, the unreadable body included, may have changed the session.
  EXPECT_EQ(RevAndUndo(), before);
}

// Without a data folder nothing is found and nothing can be kept, but every
// route still answers.
TEST(SettingsRoutesNoFolderTest, ReadsAreEmptyAndWritesFailWithTheStoresSentences) {
  auto made = Studio::New();
  ASSERT_TRUE(made);
  // The first star opens the result, the second the pointer to the session inside it.
  Studio& studio = **made;
  ASSERT_TRUE(studio.LoadFixture(Demo(), nullptr));
  // Declared after the session its routes refer to, so it is destroyed before it.
  Router router;
  registerSettingsRoutes(router, studio);
  auto call = [&](const std::string& path, const std::string& body) {
    return ParseJSON((*router.Find(path))(HttpRequest{"POST", path, {}, body, false}).body);
  };
  EXPECT_EQ(call("/api/status", "")["onboarded"], false);
  EXPECT_EQ(call("/api/prefs", ""), json({{"ui", nullptr}}));
  EXPECT_EQ(call("/api/backups", ""), json({{"backups", json::array()}}));
  EXPECT_EQ(call("/api/saved", ""), json({{"saved", json::array()}}));
  const std::string prefs_failed =
      "Your settings could not be saved. Please check that your Mac has free disk space, and then try again.";
  // UpdatePrefs fails, so the answer is the error alone, without the `pinned` list a successful
  // change returns.
  EXPECT_EQ(call("/api/pinned", R"({"bundle": "a", "on": true})"), json({{"ok", false}, {"error", prefs_failed}}));
  EXPECT_EQ(call("/api/save", R"({"name": "Mine"})")["error"],
            "Corvane could not save this layout. Please check that your Mac has free disk space, and then try "
            "again.");
  // An empty file name gets the same answer as with a folder, so the choice is asked for before
  // the missing folder matters.
  EXPECT_EQ(call("/api/restore", R"({"file": ""})")["error"], "Please choose a backup to open.");
}

}  // namespace
}  // namespace corvane::server
