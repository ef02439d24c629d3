// The update check against a fake update service on loopback.

#include "update/update.h"

#include <gtest/gtest.h>

#include "base/json.h"
#include "net/test_service.h"

namespace corvane::update {
namespace {

using namespace std::chrono_literals;
using net::testing::Answer;
using net::testing::FakeService;
using net::testing::Seen;

// Less splits both texts at dots and stops at the first pair of parts whose values differ, so each
// row turns on one such pair or on there being none.
TEST(LessTest, ComparesWholeNumbersPartByPart) {
  struct Case {
    const char* a;
    const char* b;
    bool less;
  };
  // "1.0.2" is less than "1.0.10" because 2 and 10 are compared as numbers; as text, "10" would
  // come first. "1.0" and "1.0.0" are equal, so both orders give false. In "1.2-beta" the part
  // "2-beta" is no whole number and counts as 0, so it sorts before "1.2".
  const Case cases[] = {
      {"1.0.2", "1.0.10", true}, {"1.0.10", "1.0.2", false}, {"1.0", "1.0.0", false}, {"1.0.0", "1.0", false},
      {"1.0", "1.0.1", true},    {"1.10", "1.9", false},     {"1.9", "1.10", true},   {"1.0.2", "1.0.2 ", false},
      {" 1 . 2", "1.2", false},  {"1.0.2", "2", true},       {"dev", "0.0.1", true},  {"dev", "0", false},
      {"1.x.3", "1.0.3", false}, {"1.x.3", "1.0.4", true},   {"1.2-beta", "1.2", true}, {"", "0.1", true},
      {"99999999999999999999", "1", true},  // not a number it can hold: 0
  };
  for (const Case& c : cases) EXPECT_EQ(Less(c.a, c.b), c.less) << c.a << " < " << c.b;
}

// The checkers made here read now_ through `this`, so a test moves their cache clock by changing
// now_ and never has to sleep. Such a checker must not outlive the fixture.
class CheckTest : public ::testing::Test {
 protected:
  std::unique_ptr<Checker> Make(std::string endpoint, std::string version = "1.0.2") {
    auto checker = std::make_unique<Checker>(net::CurlClient(), [endpoint] { return endpoint; }, version,
                                             [this] { return now_; });
    // The request time-out runs in real time, whatever now_ says, so it is cut from 8 seconds to
    // keep a test with a slow service short.
    checker->SetTimeout(500ms);
    return checker;
  }
  static FakeService::Handler Answering(std::string body, int status = 200) {
    // Captures by copy, since the service calls the handler after this function's parameters are
    // gone.
    return [=](const Seen&) { return Answer{status, body}; };
  }
  std::chrono::steady_clock::time_point now_ = std::chrono::steady_clock::now();
};

TEST_F(CheckTest, TellsOfANewerVersionAndAsksOnce) {
  FakeService service(Answering(
      R"({"Version": "1.1.0", "URL": "https://example.invalid/get", "notes": "Faster.", "other": 1})"));
  // The extra slashes check that joining the base address and "/latest" still asks for exactly
  // "/latest".
  auto checker = Make(service.Base() + "//");
  Info info = checker->Check();
  EXPECT_EQ(info, (Info{"1.0.2", "1.1.0", "https://example.invalid/get", "Faster.", "", true}));
  EXPECT_EQ(EncodeJSON(InfoJSON(info)),
            R"({"current":"1.0.2","latest":"1.1.0","url":"https://example.invalid/get","notes":"Faster.","newer":true})");
  ASSERT_EQ(service.Requests().size(), 1u);
  EXPECT_EQ(service.Requests()[0].target, "/latest");
  EXPECT_EQ(service.Requests()[0].method, "GET");
  EXPECT_EQ(service.Requests()[0].user_agent, "Corvane/1.0.2");

  // One second short of kCacheLife the cached answer still counts. The next second makes the age
  // exactly six hours, which is no longer below the limit, so the service is asked again.
  now_ += 6h - 1s;
  EXPECT_EQ(checker->Check(), info);
  EXPECT_EQ(service.Requests().size(), 1u);
  now_ += 1s;
  checker->Check();
  EXPECT_EQ(service.Requests().size(), 2u);
}

TEST_F(CheckTest, AnswersAsTheServiceSaysOrOnlyTheRunningVersion) {
  struct Case {
    const char* label;
    std::string version;
    Answer answer;
    Info want;
  };
  // What remains when Ask gives up early, and also when the object decodes but holds no usable
  // text: an empty latest counts as 0, and 1.0.2 is not less than that.
  const Info bare{"1.0.2", "", "", "", "", false};
  const Case cases[] = {
      {"a notice alone", "1.0.2", {200, R"({"version": "1.0.2", "notice": "Do not apply on iOS 18.0."})"},
       {"1.0.2", "1.0.2", "", "", "Do not apply on iOS 18.0.", false}},
      {"an http address is dropped", "1.0.2", {200, R"({"version": "2.0", "url": "http://example.invalid/x"})"},
       {"1.0.2", "2.0", "", "", "", true}},
      {"a script address is dropped", "1.0.2", {200, R"({"version": "2.0", "url": "javascript:void 0"})"},
       {"1.0.2", "2.0", "", "", "", true}},
      {"a development build is never behind", "dev", {200, R"({"version": "9.9", "url": "https://e.invalid/"})"},
       {"dev", "9.9", "https://e.invalid/", "", "", false}},
      {"an older version is not newer", "1.0.2", {200, R"({"version": "1.0.1"})"}, {"1.0.2", "1.0.1", "", "", "", false}},
      {"fields of another type are left out", "1.0.2", {200, R"({"version": 2, "notice": ["x"]})"}, bare},
      {"a server error", "1.0.2", {500, R"({"version": "2.0"})"}, bare},
      {"not JSON", "1.0.2", {200, "<html>"}, bare},
      {"not an object", "1.0.2", {200, R"(["2.0"])"}, bare},
  };
  for (const Case& c : cases) {
    // A new service and a new checker for each row, as a cached answer would otherwise carry over
    // to the next one.
    FakeService service([&](const Seen&) { return c.answer; });
    Info want = c.want;
    want.current = c.version;
    EXPECT_EQ(Make(service.Base(), c.version)->Check(), want) << c.label;
  }
}

TEST_F(CheckTest, AFailureIsRememberedForSixHours) {
  FakeService service(Answering("", 503));
  auto checker = Make(service.Base());
  EXPECT_EQ(checker->Check(), (Info{"1.0.2", "", "", "", "", false}));
  // The service would now name 2.0, but now_ has not moved, so the second Check returns the
  // remembered failure without a request.
  service.SetHandler(Answering(R"({"version": "2.0"})"));
  EXPECT_EQ(checker->Check().latest, "");
  EXPECT_EQ(service.Requests().size(), 1u);
}

TEST_F(CheckTest, ASlowServiceIsCutAtTheTimeOut) {
  FakeService service([](const Seen&) { return Answer{200, R"({"version": "2.0"})", 3s}; });
  auto checker = Make(service.Base());
  // Measured with the real clock because now_ stands still. The 2-second bound lies between the
  // 500 ms time-out and the 3-second answer, with room for a busy machine.
  auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(checker->Check().latest, "");
  EXPECT_LT(std::chrono::steady_clock::now() - started, 2s);
}

TEST_F(CheckTest, NothingIsAskedWithoutAUsableAddress) {
  FakeService service(Answering(R"({"version": "2.0"})"));
  // The last true is no_service, which is set only for an empty address. An address that is set
  // but cannot be reached leaves just an empty latest.
  EXPECT_EQ(Make("")->Check(), (Info{"1.0.2", "", "", "", "", false, true}));
  EXPECT_EQ(EncodeJSON(InfoJSON(Make("")->Check())), R"({"current":"1.0.2","newer":false,"no_service":true})");
  EXPECT_EQ(Make("http://updates.example.invalid")->Check().latest, "");
  EXPECT_TRUE(service.Requests().empty());
}

}  // namespace
}  // namespace corvane::update
