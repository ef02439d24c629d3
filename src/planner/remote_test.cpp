// The chat planner against a fake chat-completions endpoint on loopback,
// and where the planners' settings and key come from.

#include "planner/remote.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "base/json.h"
#include "net/test_service.h"
#include "planner/settings.h"
#include "store/test_folder.h"

namespace corvane::planner {
namespace {

using json = nlohmann::json;
using net::testing::Answer;
using net::testing::FakeService;
using net::testing::Seen;

// Given to the planner as its key and searched for in the output and the error texts, so it must
// be a string that nothing else there could contain.
constexpr const char* kKey = "sk-test-key-4242";
constexpr const char* kUnreadableText = "The organizer sent a response that could not be read. Please try again.";

// The ids a1 to a3 and f1 are the ones the plans in the tests below refer to, so a changed id
// breaks both the expected body and the expected plan.
const Request kRequest = {"games together",
                          {{"a1", "Chess", "Games"}, {"a2", "Go", "Games"}, {"a3", "Bank", "Finance"}},
                          {{"f1", "Fun", {"Tetris"}}}};

// A chat-completions answer whose first choice says `content`.
std::string Completion(const std::string& content) {
  // The extra braces round the choice make `choices` an array of one object, because
  // nlohmann::json reads a list of pairs that start with strings as an object. dump() escapes the
  // quotes and newlines of `content`, so a plan travels as a string and not as nested JSON.
  return json{{"id", "x"}, {"choices", {{{"index", 0}, {"message", {{"role", "assistant"}, {"content", content}}}}}}}
      .dump();
}

class ChatPlannerTest : public ::testing::Test {
 protected:
  Outcome Ask(const FakeService& service) {
    // The base address ends in a slash while the first test expects the target
    // /v1/chat/completions, so joining the two must not double it.
    Settings settings{Kind::kChat, service.Base() + "/v1/", "tiny-model", kKey};
    // Going through Choose also covers the choice by kind: kChat has to lead to PlanChat, here
    // with the default timeout.
    return Choose(settings, net::CurlClient())(kRequest);
  }
};

TEST_F(ChatPlannerTest, SendsTheRequestObjectWithTheKeyAsBearer) {
  FakeService service([](const Seen&) { return Answer{200, Completion(R"({"folders":[],"note":"ok"})")}; });
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  Outcome out = Ask(service);
  // Both captures end before the first expectation, so the text searched is what the exchange
  // printed, and failure messages still reach the real streams.
  std::string printed = ::testing::internal::GetCapturedStdout() + ::testing::internal::GetCapturedStderr();
  EXPECT_TRUE(out.ok());
  EXPECT_EQ(out.plan.note, "ok");
  EXPECT_EQ(printed.find(kKey), std::string::npos);

  // An assertion and not an expectation, since the next line indexes the first request. It also
  // pins that one question sends exactly one request.
  ASSERT_EQ(service.Requests().size(), 1u);
  const Seen seen = service.Requests()[0];
  EXPECT_EQ(seen.target, "/v1/chat/completions");
  EXPECT_EQ(seen.Header("authorization"), std::string("Bearer ") + kKey);
  EXPECT_EQ(seen.body, ChatBody(kRequest, "tiny-model"));
  // The comparison with ChatBody cannot notice a mistake inside ChatBody itself, so the fields are
  // also checked one by one against literals.
  json body = ParseJSON(seen.body);
  EXPECT_EQ(body["model"], "tiny-model");
  EXPECT_EQ(body["response_format"], (json{{"type", "json_object"}}));
  ASSERT_EQ(body["messages"].size(), 2u);
  EXPECT_EQ(body["messages"][0]["role"], "system");
  EXPECT_EQ(body["messages"][1]["role"], "user");
  // The user message is JSON text inside a string, so key order counts: alphabetical, as
  // nlohmann::json writes its default objects.
  EXPECT_EQ(body["messages"][1]["content"],
            R"({"apps":[{"genre":"Games","id":"a1","name":"Chess"},{"genre":"Games","id":"a2","name":"Go"},)"
            R"({"genre":"Finance","id":"a3","name":"Bank"}],"folders":[{"apps":["Tetris"],"id":"f1","name":"Fun"}],)"
            R"("prompt":"games together"})");
}

TEST_F(ChatPlannerTest, ThePlanIsReadFromTheAnswerWhateverIsAroundIt) {
  const std::string plan = R"({"folders":[{"name":"Games","apps":["a1","a2"]},{"name":"Fun","apps":["a3"],"existing":"f1"}],"note":"Done."})";
  // The reply names no existing folder for Games, so that entry expects the empty value, while Fun
  // expects f1.
  const Plan want{{{"Games", {"a1", "a2"}, {}}, {"Fun", {"a3"}, "f1"}}, "Done.", 0};
  // In the "fenced in prose" case another pair of braces follows the plan, so taking everything
  // from the first brace to the last would not give valid JSON.
  struct Case {
    const char* label;
    std::string content;
    bool readable;
  } cases[] = {
      {"bare", plan, true},
      {"fenced", "```json\n" + plan + "\n```", true},
      {"in prose", "Sure! Here is the plan:\n\n" + plan + "\n\nLet me know.", true},
      {"fenced in prose", "Here you go:\n```\n" + plan + "\n```\nI kept {them} apart.", true},
      {"prose only", "I cannot organise apps, sorry.", false},
      {"not the reply object", R"({"folders": "Games"})", false},
  };
  FakeService service([](const Seen&) { return Answer{}; });
  for (const Case& c : cases) {
    // The handler refers to the current case, and the service asks it during the next line, before
    // the loop moves on and replaces it.
    service.SetHandler([&](const Seen&) { return Answer{200, Completion(c.content)}; });
    Outcome out = Ask(service);
    if (c.readable) {
      EXPECT_TRUE(out.ok()) << c.label << ": " << out.error;
      EXPECT_EQ(out.plan, want) << c.label;
    } else {
      EXPECT_EQ(out.error, kUnreadableText) << c.label;
    }
  }
  // A readable answer with status 200 but no first choice ends in the same sentence as an
  // unreadable plan.
  service.SetHandler([](const Seen&) { return Answer{200, R"({"choices":[]})"}; });
  EXPECT_EQ(Ask(service).error, kUnreadableText);
}

TEST_F(ChatPlannerTest, AnErrorAnswerIsShownWithoutTheKey) {
  FakeService service([](const Seen&) {
    return Answer{401, json{{"error",
                             {{"message", std::string("Incorrect API key provided: ") + kKey},
                              {"type", "invalid_request_error"},
                              {"code", "invalid_api_key"}}}}
                           .dump()};
  });
  Outcome out = Ask(service);
  // The quoted key has become an ellipsis, written as its three UTF-8 bytes, and the sentence has
  // gained the full stop the service left out.
  EXPECT_EQ(out.error, "The language model at 127.0.0.1 refused the request: Incorrect API key provided: \xE2\x80\xA6.");
  EXPECT_EQ(out.code, "invalid_api_key");

  // The body is not JSON and so holds no message or code; the status then supplies both, as "HTTP
  // status 503" and "http_503".
  service.SetHandler([](const Seen&) { return Answer{503, "busy"}; });
  out = Ask(service);
  EXPECT_EQ(out.error, "The language model at 127.0.0.1 refused the request (HTTP status 503).");
  EXPECT_EQ(out.code, "http_503");
}

// The key blotted out of every text a reply hands back, whatever the key
// looks like: a service's code quoted it, and a key that is itself the
// blot once kept the blotting from ending.
TEST(PlannerReplyTest, NoFailureHandsTheKeyBack) {
  struct Case {
    const char* label;
    std::string key;
    bool chat;
    std::string body;
    std::string error;
    std::string code;
  };
  const std::string e = "\xE2\x80\xA6";
  // In the last case, blotting the inner key of "sk-sk-" and two ellipses leaves "sk-" before an
  // ellipsis, which spells the key again, so a single pass would hand it back. The result expected
  // there is one ellipsis.
  const Case cases[] = {
      {"service sentence and code", kKey, false,
       std::string(R"({"error":"Key )") + kKey + R"( refused.","code":"bad_key:)" + kKey + R"("})",
       "Key " + e + " refused.", "bad_key:" + e},
      {"chat message and code", kKey, true,
       std::string(R"({"error":{"message":"No )") + kKey + R"(","code":")" + kKey + R"("}})",
       "The language model at 127.0.0.1 refused the request: No " + e + ".", e},
      {"a key that is the blot", e, true, R"({"error":{"message":"a )" + e + " b " + e + R"("}})",
       "The language model at 127.0.0.1 refused the request: a " + e + " b " + e + ".", "http_401"},
      {"a key the blot makes anew", "sk-" + e, false, R"({"error":"sk-sk-)" + e + e + R"("})", e, ""},
  };
  for (const Case& c : cases) {
    Settings settings{Kind::kChat, "http://127.0.0.1:9/v1", "m", c.key};
    // The decoders are called directly, so nothing connects to the address; it only supplies the
    // host in the chat sentences. The status 401 goes to the chat decoder alone and shows up as
    // "http_401" when the body has no code.
    Outcome out = c.chat ? DecodeChatReply(401, c.body, settings) : DecodeServiceReply(c.body, c.key);
    EXPECT_EQ(out.error, c.error) << c.label;
    EXPECT_EQ(out.code, c.code) << c.label;
  }
}

// Sets an environment variable for one scope and puts the old value back.
class ScopedEnv {
 public:
  // A null `value` unsets the variable for the scope. The name is kept as a pointer, so it has to
  // outlive the object, as a literal does.
  ScopedEnv(const char* name, const char* value) : name_(name) {
    // The old value is copied because setenv may overwrite or move what getenv points to. An empty
    // optional means the variable was unset, which differs from set but empty.
    if (const char* old = std::getenv(name)) old_ = old;
    if (value != nullptr) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  ~ScopedEnv() {
    if (old_) {
      setenv(name_, old_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

TEST(PlannerSettingsTest, TheKeyFileCountsOnlyWhenOnlyItsOwnerMayReadIt) {
  // LoadKey looks at the environment first, so a key set in the caller's shell would hide the
  // file.
  ScopedEnv no_key("CORVANE_PLANNER_KEY", nullptr);
  store::testing::TempFolder folder;
  const std::filesystem::path path = folder / "planner-key";
  store::testing::WriteFile(path, "  sk-file  \nsecond line\n");
  using std::filesystem::perms;
  std::filesystem::permissions(path, perms::owner_read | perms::owner_write);
  EXPECT_EQ(LoadKey(folder.path()), "sk-file");
  // This makes the mode 0644. The file must be exactly 0600, so it is ignored and the key is
  // empty.
  std::filesystem::permissions(path, perms::owner_read | perms::owner_write | perms::group_read | perms::others_read);
  EXPECT_EQ(LoadKey(folder.path()), "");
  // The file is made usable again, so that the last check shows the environment winning over a
  // good file and not over an ignored one.
  std::filesystem::permissions(path, perms::owner_read | perms::owner_write);
  ScopedEnv key("CORVANE_PLANNER_KEY", "sk-env");
  EXPECT_EQ(LoadKey(folder.path()), "sk-env");
}

TEST(PlannerSettingsTest, TheEnvironmentOverridesThePreferences) {
  // Kind and address are unset, so they come from `services`, while the model is set in the
  // environment. One call thus shows that each setting is overridden by itself.
  ScopedEnv no_kind("CORVANE_PLANNER", nullptr);
  ScopedEnv no_url("CORVANE_PLANNER_URL", nullptr);
  ScopedEnv no_model("CORVANE_PLANNER_MODEL", "env-model");
  const json services = {{"planner", "chat"}, {"planner_url", "http://127.0.0.1:9/v1"}, {"planner_model", "m"}};
  Settings settings = LoadSettings(services, "");
  EXPECT_EQ(settings.kind, Kind::kChat);
  EXPECT_EQ(settings.url, "http://127.0.0.1:9/v1");
  EXPECT_EQ(settings.model, "env-model");
  // A second object on the same variable nests: destruction runs in reverse order, so the first
  // one made restores the original value last.
  ScopedEnv kind("CORVANE_PLANNER", "builtin");
  EXPECT_EQ(LoadSettings(services, "").kind, Kind::kBuiltin);
  // An unknown word still overrides "chat" from the preferences, and since it matches no remote
  // kind the default, built-in, stays.
  ScopedEnv unknown("CORVANE_PLANNER", "oracle");
  EXPECT_EQ(LoadSettings(services, "").kind, Kind::kBuiltin);
}

}  // namespace
}  // namespace corvane::planner
