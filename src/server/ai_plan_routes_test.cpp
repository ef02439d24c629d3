// Organising from a request in words over real HTTP on loopback: the
// built-in planner, and a fake organizing service on loopback standing in
// for a remote one. Nothing here may change the layout.

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "base/json.h"
#include "model/layout_file.h"
#include "model/test_layout_text.h"
#include "net/test_service.h"
#include "planner/settings.h"
#include "server/ai_plan.h"
#include "server/test_session.h"
#include "store/test_folder.h"

namespace corvane::server {
namespace {

using namespace std::chrono_literals;
using json = nlohmann::json;
using model::testing::Parse;
using net::testing::Answer;
using net::testing::FakeService;
using net::testing::Seen;

constexpr const char* kEmptyPrompt =
    "Describe how you would like these apps organized, and then press Suggest folders.";
constexpr const char* kNothingLoose =
    "There are no loose apps here to organize. Apps that are already in folders, and apps you keep out of "
    "folders, are left alone.";
constexpr const char* kUnreadable = "The organizer sent a response that could not be read. Please try again.";

// Page 1: two loose apps and a folder; page 2: two loose apps and a
// folder of one; page 3: an app of unknown genre. The dock's app is never
// offered.
constexpr const char* kLayout =
    "com.ex.dock | com.ex.chess com.ex.bank Work{com.ex.notes,com.ex.mail} | com.ex.go com.ex.wallet "
    "Fun{com.ex.tetris} | com.ex.odd";

class PlanRoutesTest : public testing::SessionHttpTest {
 protected:
  void Start(const char* layout, json services = json::object(), std::vector<std::string> pinned = {}) {
    Load(Parse(layout));
    studio_->WithState([](SessionState& s) {
      s.names = {{"com.ex.chess", "Chess"}, {"com.ex.bank", "Bank"},     {"com.ex.notes", "Notes"},
                 {"com.ex.mail", "Mail"},   {"com.ex.go", "Go"},         {"com.ex.wallet", "Wallet"},
                 {"com.ex.tetris", "Tetris"}, {"com.ex.odd", "Odd"},     {"com.ex.dock", "Dock"}};
    });
    studio_->catalog().Seed({{"com.ex.chess", {"Chess", "Games"}},
                             {"com.ex.go", {"Go", "Games"}},
                             {"com.ex.tetris", {"Tetris", "Games"}},
                             {"com.ex.bank", {"Bank", "Finance"}},
                             {"com.ex.wallet", {"Wallet", "Finance"}}});
    store::testing::WriteFile(folder_ / "prefs.json",
                              json{{"services", services}, {"pinned", pinned}, {"onboarded", true}}.dump());
  }
  void UseService(const FakeService& service, std::vector<std::string> pinned = {}) {
    Start(kLayout, {{"planner", "service"}, {"planner_url", service.Base() + "/"}}, std::move(pinned));
  }
  json Plan(json body) { return Post("/api/ai/plan", body); }
};

// A service that answers every request with `reply` and status `status`.
FakeService::Handler Replying(json reply, int status = 200) {
  return [reply, status](const Seen&) { return Answer{status, reply.dump()}; };
}

// The proposal of Chess (page 1) and Go (page 2) as a new folder "Games".
json GamesOnPage1() {
  return {{"name", "Games"},
          {"list", 1},
          {"apps", {{{"bundle", "com.ex.chess"}, {"name", "Chess"}}, {{"bundle", "com.ex.go"}, {"name", "Go"}}}}};
}

TEST_F(PlanRoutesTest, TheServiceSeesShortIdsNamesAndGenresAndItsPlanIsChecked) {
  FakeService service(Replying({
      {"folders",
       {
           // a9 names no app; a1 twice counts once. One app on page 1 and
           // one on page 2: the lower page wins.
           {{"name", " Games "}, {"apps", {"a1", "a9", "a3", "a1"}}},
           // f9 is past the folders sent, so this is a new folder; a1 is
           // taken, so it holds one app and is dropped, freeing a2.
           {{"name", "Money"}, {"apps", {"a2", "a1"}}, {"existing", "f9"}},
           {{"name", "ignored"}, {"apps", {"a2", "a4"}}, {"existing", "f2"}},
           // Nothing left to add: no proposal.
           {{"name", "Work"}, {"apps", {"a3"}}, {"existing", "f1"}},
           {{"name", "  "}, {"apps", {"a5", "a4"}}},
       }},
      {"note", "Two changes."},
      {"left_today", 7},
      {"error", ""},
  }));
  UseService(service);
  const testing::History before = Snapshot();

  json answer = Plan({{"prompt", "  games and money \n"}, {"scope", "all"}, {"list", 0}, {"bundles", json::array()}});
  EXPECT_EQ(answer, (json{{"ok", true},
                          {"folders",
                           {GamesOnPage1(),
                            {{"name", "Fun"},
                             {"list", 2},
                             {"apps", {{{"bundle", "com.ex.bank"}, {"name", "Bank"}}, {{"bundle", "com.ex.wallet"}, {"name", "Wallet"}}}},
                             {"existing", true},
                             {"anchor", "com.ex.tetris"}}}},
                          {"note", "Two changes."},
                          {"considered", 5},
                          {"left_today", 7}}));
  EXPECT_EQ(Snapshot(), before);

  ASSERT_EQ(service.Requests().size(), 1u);
  const Seen seen = service.Requests()[0];
  EXPECT_EQ(seen.method, "POST");
  EXPECT_EQ(seen.target, "/organise");
  EXPECT_EQ(seen.Header("content-type"), "application/json");
  EXPECT_EQ(seen.Header("authorization"), "");
  EXPECT_EQ(seen.body,
            R"({"apps":[{"genre":"Games","id":"a1","name":"Chess"},{"genre":"Finance","id":"a2","name":"Bank"},)"
            R"({"genre":"Games","id":"a3","name":"Go"},{"genre":"Finance","id":"a4","name":"Wallet"},)"
            R"({"genre":"","id":"a5","name":"Odd"}],)"
            R"("folders":[{"apps":["Notes","Mail"],"id":"f1","name":"Work"},{"apps":["Tetris"],"id":"f2","name":"Fun"}],)"
            R"("prompt":"games and money"})");
  EXPECT_EQ(seen.body.find("com.ex"), std::string::npos);
}

TEST_F(PlanRoutesTest, TheScopeChoosesWhatIsSentAndPinnedAppsNeverAre) {
  FakeService service(Replying({{"folders", json::array()}, {"note", ""}}));
  UseService(service, {"com.ex.go"});
  struct Case {
    const char* label;
    json body;
    std::vector<std::string> apps, folders;
  } cases[] = {
      {"page 2", {{"scope", "page"}, {"list", 2}}, {"Wallet"}, {"Fun"}},
      {"all", {{"scope", "all"}, {"list", 2}}, {"Chess", "Bank", "Wallet", "Odd"}, {"Work", "Fun"}},
      // Only selected apps that are loose on a page, and every page's
      // folders.
      {"selected",
       {{"scope", "selected"}, {"bundles", {"com.ex.wallet", "com.ex.notes", "com.ex.go", "com.ex.dock", "com.ex.chess"}}},
       {"Chess", "Wallet"},
       {"Work", "Fun"}},
  };
  for (const Case& c : cases) {
    json body = c.body;
    body["prompt"] = "tidy";
    json answer = Plan(body);
    EXPECT_EQ(answer["ok"], true) << c.label << answer.dump();
    EXPECT_EQ(answer["considered"], c.apps.size()) << c.label;
    json sent = ParseJSON(service.Requests().back().body);
    std::vector<std::string> apps, folders;
    for (const json& app : sent["apps"]) apps.push_back(app["name"]);
    for (const json& folder : sent["folders"]) folders.push_back(folder["name"]);
    EXPECT_EQ(apps, c.apps) << c.label;
    EXPECT_EQ(folders, c.folders) << c.label;
  }
}

TEST_F(PlanRoutesTest, AFolderIsShownByItsFirstTwelveMemberNames) {
  FakeService service(Replying({{"folders", json::array()}}));
  std::string members;
  std::vector<std::string> names;
  for (int i = 1; i <= 20; ++i) {
    members += (i > 1 ? "," : "") + std::string("com.ex.m") + std::to_string(i);
    if (i <= 12) names.push_back("m" + std::to_string(i));
  }
  std::string layout = "- | com.ex.chess Big{" + members + "}";
  Start(layout.c_str(), {{"planner", "service"}, {"planner_url", service.Base()}});
  studio_->WithState([](SessionState& s) {
    for (int i = 1; i <= 20; ++i) s.names["com.ex.m" + std::to_string(i)] = "m" + std::to_string(i);
  });
  ASSERT_EQ(Plan({{"prompt", "tidy"}, {"scope", "all"}})["ok"], true);
  json sent = ParseJSON(service.Requests().back().body);
  EXPECT_EQ(sent["folders"], (json{{{"id", "f1"}, {"name", "Big"}, {"apps", names}}}));
}

// A phone may report an identifier as an app's name; the planner, another
// party, is told a name made from it instead, never the identifier.
TEST_F(PlanRoutesTest, AnAppNamedByItsIdentifierIsSentUnderADerivedName) {
  FakeService service(Replying({{"folders", json::array()}}));
  Start("- | com.ex.chess com.ex.bank", {{"planner", "service"}, {"planner_url", service.Base()}});
  studio_->WithState([](SessionState& s) {
    s.names["com.ex.chess"] = "com.ex.chess";
    s.names.erase("com.ex.bank");
  });
  ASSERT_EQ(Plan({{"prompt", "tidy"}, {"scope", "all"}})["ok"], true);
  json sent = ParseJSON(service.Requests().back().body);
  std::vector<std::string> names;
  for (const json& app : sent["apps"]) names.push_back(app["name"]);
  EXPECT_EQ(names, (std::vector<std::string>{"Chess", "Bank"}));
  EXPECT_EQ(service.Requests().back().body.find("com.ex."), std::string::npos) << service.Requests().back().body;
}

TEST_F(PlanRoutesTest, FailuresAreAnsweredWithTheirSentenceAndCode) {
  FakeService service(Replying({}));
  UseService(service);
  struct Case {
    const char* label;
    int status;
    std::string reply;
    json want;
  } cases[] = {
      {"service error with a code", 429, R"({"error":"You have used today's requests.","code":"quota","left_today":0})",
       {{"ok", false}, {"error", "You have used today's requests."}, {"code", "quota"}}},
      {"service error without a code", 200, R"({"error":"No."})", {{"ok", false}, {"error", "No."}}},
      {"not JSON", 502, "<html>Bad gateway</html>", {{"ok", false}, {"error", kUnreadable}}},
      {"not the reply object", 200, R"({"folders":"games"})", {{"ok", false}, {"error", kUnreadable}}},
      {"a list", 200, R"([1,2])", {{"ok", false}, {"error", kUnreadable}}},
  };
  for (const Case& c : cases) {
    service.SetHandler([&](const Seen&) { return Answer{c.status, c.reply}; });
    EXPECT_EQ(Plan({{"prompt", "games"}, {"scope", "all"}}), c.want) << c.label;
  }
}

TEST_F(PlanRoutesTest, NothingIsAskedWithoutAPromptOrALooseApp) {
  FakeService service(Replying({{"folders", json::array()}}));
  Start("- | Work{com.ex.notes} com.ex.chess | Fun{com.ex.tetris}",
        {{"planner", "service"}, {"planner_url", service.Base()}}, {"com.ex.chess"});
  EXPECT_EQ(Plan({{"prompt", " \t "}, {"scope", "all"}}), (json{{"ok", false}, {"error", kEmptyPrompt}}));
  EXPECT_EQ(PostRaw("/api/ai/plan", "not json"), (json{{"ok", false}, {"error", kEmptyPrompt}}));
  // Page 1's only loose app is pinned; page 2 has none.
  for (int list : {1, 2}) {
    EXPECT_EQ(Plan({{"prompt", "games"}, {"scope", "page"}, {"list", list}}),
              (json{{"ok", false}, {"error", kNothingLoose}}));
  }
  EXPECT_TRUE(service.Requests().empty());
}

TEST_F(PlanRoutesTest, AnUnreachableOrUnsetOrganizerIsNamedInOneSentence) {
  Start(kLayout, {{"planner", "service"}, {"planner_url", "http://127.0.0.1:1/base/"}});
  EXPECT_EQ(Plan({{"prompt", "games"}, {"scope", "all"}}),
            (json{{"ok", false},
                  {"error",
                   "Corvane could not reach the organizer at http://127.0.0.1:1. Check that it is running, or your "
                   "internet connection, and try again."}}));
  Start(kLayout, {{"planner", "chat"}});
  EXPECT_EQ(Plan({{"prompt", "games"}, {"scope", "all"}}),
            (json{{"ok", false},
                  {"error",
                   "The organizer's address is not set: add \"planner_url\" to the services in prefs.json, or set "
                   "CORVANE_PLANNER_URL."}}));
  Start(kLayout, {{"planner", "service"}, {"planner_url", "http://planner.example.com"}});
  EXPECT_EQ(Plan({{"prompt", "games"}, {"scope", "all"}})["error"],
            "The organizer's address http://planner.example.com cannot be used: an address on another computer is "
            "used only over https.");
}

// The planner runs without the session lock: an edit made while it
// thinks is answered at once.
TEST_F(PlanRoutesTest, EditsGoOnWhileThePlannerThinks) {
  auto service = std::make_unique<FakeService>([](const Seen&) { return Answer{200, "{}", 10s}; });
  UseService(*service);
  std::thread plan([&] { Plan({{"prompt", "games"}, {"scope", "all"}}); });
  for (int i = 0; i < 500 && service->Requests().empty(); ++i) std::this_thread::sleep_for(10ms);
  ASSERT_EQ(service->Requests().size(), 1u);
  auto started = std::chrono::steady_clock::now();
  json moved = Post("/api/edit", {{"op", "move"}, {"from", "t1.0"}, {"list", 3}, {"at", 0}, {"rev", Rev()}});
  EXPECT_LT(std::chrono::steady_clock::now() - started, 2s);
  EXPECT_EQ(moved["ok"], true) << moved.dump();
  service.reset();  // cuts the slow answer short
  plan.join();
}

// The exchange has one time-out for the whole of it; the route's is two
// minutes, so the test calls the session side with a short one.
TEST_F(PlanRoutesTest, AServiceThatNeverAnswersTimesOut) {
  FakeService service([](const Seen&) { return Answer{200, "{}", 10s}; });
  Start(kLayout);
  planner::Settings settings{planner::Kind::kService, service.Base(), "", ""};
  auto started = std::chrono::steady_clock::now();
  json answer = aiPlan(*studio_, "games", {"all", 0, {}}, planner::Choose(settings, net::CurlClient(), 300ms));
  EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
  EXPECT_EQ(answer, (json{{"ok", false},
                          {"error", "Corvane could not reach the organizer at " + service.Base() +
                                        ". Check that it is running, or your internet connection, and try again."}}));
}

TEST_F(PlanRoutesTest, TheBuiltinPlannerIsTheDefault) {
  Start(kLayout);
  const testing::History before = Snapshot();
  json answer = Plan({{"prompt", "games in one folder and money apps in another"}, {"scope", "all"}});
  EXPECT_EQ(answer, (json{{"ok", true},
                          {"folders",
                           {GamesOnPage1(),
                            {{"name", "Money"},
                             {"list", 1},
                             {"apps", {{{"bundle", "com.ex.bank"}, {"name", "Bank"}}, {{"bundle", "com.ex.wallet"}, {"name", "Wallet"}}}}}}},
                          {"note", "1 app without a known App Store category is left where it is."},
                          {"considered", 5},
                          {"left_today", 0}}));
  EXPECT_EQ(Snapshot(), before);
}

// The demo phone as the simulated iPhone serves it: its layout, its apps'
// names and the genres its installation service reports.
TEST_F(PlanRoutesTest, TheBuiltinPlannerOnTheDemoPhone) {
  const std::string dir = std::string(CORVANE_SOURCE_DIR) + "/examples/demo-phone/";
  ASSERT_TRUE(studio_->LoadFixture(dir + "layout.plist", nullptr));
  std::ifstream file(dir + "phone.json");
  json phone = json::parse(file);
  catalog::Entries genres;
  studio_->WithState([&](SessionState& s) {
    for (const json& app : phone["apps"]) {
      s.names[app["bundle"]] = app["name"];
      if (app.contains("genre")) genres[app["bundle"]] = {app["name"], app["genre"]};
    }
  });
  studio_->catalog().Seed(genres);

  // The names, pages and apps of each proposal.
  auto shown = [](const json& answer) {
    json out = json::array();
    for (const json& folder : answer["folders"]) {
      json apps = json::array();
      for (const json& app : folder["apps"]) apps.push_back(app["name"]);
      out.push_back({folder["name"], folder["list"], apps});
    }
    return out;
  };
  json asked = Plan({{"prompt", "Entertainment and health folders, please"}, {"scope", "all"}});
  ASSERT_EQ(asked["ok"], true) << asked.dump();
  EXPECT_EQ(shown(asked), (json{{"Entertainment", 3, {"Netflix", "Disney+", "Prime Video"}},
                                {"Health", 3, {"Strava", "Headspace"}}}));

  // Its games and its one finance app are in folders; taken out, the
  // games make one folder, and one app alone makes none.
  for (const char* folder : {"t3.2", "t2.2"}) {
    json ungrouped = Post("/api/edit", {{"op", "ungroup"}, {"from", folder}, {"rev", Rev()}});
    ASSERT_EQ(ungrouped["ok"], true) << ungrouped.dump();
  }
  const testing::History before = Snapshot();
  asked = Plan({{"prompt", "games in one folder and money apps in another"}, {"scope", "all"}});
  EXPECT_EQ(shown(asked), (json{{"Games", 4,
                                 {"Clash Royale", "Candy Crush", "Minecraft", "Pok\u00e9mon GO", "Chess", "NYT Games",
                                  "Monument Valley", "Stardew Valley"}}}));
  EXPECT_EQ(asked["note"].get<std::string>().rfind("There are not enough loose apps here to make a Money folder. ", 0), 0u)
      << asked["note"];
  EXPECT_EQ(Snapshot(), before);
}

// A chat model's plan passes the same checks as the service's: invented
// ids, repeated apps and a one-app folder come to nothing.
TEST_F(PlanRoutesTest, AChatModelsPlanIsCheckedLikeAnyOther) {
  FakeService model([](const Seen&) {
    std::string plan = R"({"folders":[{"name":"Games","apps":["a1","a3","a42","b1"]},)"
                       R"({"name":"More games","apps":["a3","a1"]},{"name":"Money","apps":["a2"]}],"note":"Here."})";
    json completion = {{"choices", {{{"message", {{"role", "assistant"}, {"content", "```json\n" + plan + "\n```"}}}}}}};
    return Answer{200, completion.dump()};
  });
  store::testing::WriteFile(folder_ / "planner-key", "sk-route-key\n");
  std::filesystem::permissions(folder_ / "planner-key",
                               std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  Start(kLayout, {{"planner", "chat"}, {"planner_url", model.Base() + "/v1"}, {"planner_model", "tiny"}});
  json answer = Plan({{"prompt", "games"}, {"scope", "all"}});
  EXPECT_EQ(answer["folders"],
            json::array({GamesOnPage1()}));
  EXPECT_EQ(answer["note"], "Here.");
  ASSERT_EQ(model.Requests().size(), 1u);
  EXPECT_EQ(model.Requests()[0].target, "/v1/chat/completions");
  EXPECT_EQ(model.Requests()[0].Header("authorization"), "Bearer sk-route-key");
  EXPECT_EQ(model.Requests()[0].body.find("com.ex"), std::string::npos);
  EXPECT_EQ(answer.dump().find("sk-route-key"), std::string::npos);
}

TEST_F(PlanRoutesTest, ThePlannerInUseIsDescribedWithoutItsAddressOrKey) {
  store::testing::WriteFile(folder_ / "planner-key", "sk-secret-1\n");
  std::filesystem::permissions(folder_ / "planner-key", std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  Start(kLayout);
  json builtin = Post("/api/ai/planner", json::object());
  EXPECT_EQ(builtin["ok"], true);
  EXPECT_EQ(builtin["kind"], "builtin");
  EXPECT_EQ(builtin["label"], "the built-in organizer, which works without a network");
  EXPECT_EQ(builtin["examples"][0], "Games in one folder");
  EXPECT_EQ(builtin["examples"][1], "Work, Money, Travel and Kids folders; leave the rest");
  EXPECT_EQ(builtin["words"].get<std::string>().rfind("The built-in organizer knows these kinds of app: games, ", 0), 0u);

  Start(kLayout, {{"planner", "Service"}, {"planner_url", "https://me:pass@plans.example.com/v1?token=t0k"}});
  EXPECT_EQ(Post("/api/ai/planner", json::object()),
            (json{{"ok", true},
                  {"kind", "service"},
                  {"label", "the organizing service at plans.example.com"},
                  {"examples",
                   {"Games in one folder", "Work, Money, Travel and Kids folders; leave the rest",
                    "Anything I'd use on vacation", "Group by what I do with them, six folders at most",
                    "Keep my folders, put stray apps into them, and make new folders for the rest"}},
                  {"words", ""}}));
  Start(kLayout, {{"planner", "chat"}, {"planner_url", "http://127.0.0.1:8080/v1"}, {"planner_model", "tiny"}});
  json chat = Post("/api/ai/planner", json::object());
  EXPECT_EQ(chat["kind"], "chat");
  EXPECT_EQ(chat["label"], "the language model at 127.0.0.1");
  for (const char* secret : {"sk-secret-1", "pass", "t0k"}) {
    EXPECT_EQ(chat.dump().find(secret), std::string::npos) << secret;
  }
}

}  // namespace
}  // namespace corvane::server
