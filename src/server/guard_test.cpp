/*
 * Exercises Guard as a plain function, with no server or session behind it: each request is built
 * by hand and either passes (nullopt) or comes back with a refusal. One table lists requests that
 * must pass, the other requests that must be refused. The second table also fixes the order of the
 * checks as host, token, method, origin, content type, by giving some requests several faults and
 * expecting the answer for the earliest. Request fills in the right Host and WithToken adds the
 * session header, so a case spells out only what sets it apart.
 */
#include "server/guard.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace corvane::server {
namespace {

const std::string kHost = "127.0.0.1:8123";
const std::string kOrigin = "http://127.0.0.1:8123";
// 64 characters long. The refusal cases count on that length when they cut the token at 63 and at
// 32 characters.
const std::string kToken = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

GuardRules Rules() { return {kHost, kOrigin, kToken}; }

// A request with the right Host and nothing else unless `headers` says
// otherwise; a header given with the value "<absent>" is left out.
HttpRequest Request(std::string method, std::string path, std::map<std::string, std::string> headers = {}) {
  std::map<std::string, std::string> all = {{"host", kHost}};
  // A given header replaces the default of the same name, so a case can send another Host. The
  // names are map keys and are written in lower case, as kSessionHeader is.
  for (auto& [name, value] : headers) all[name] = value;
  // Runs after the merge, so that {"host", "<absent>"} first overwrites the default Host and is
  // then removed. This is how a case gets a request with no Host at all.
  std::erase_if(all, [](const auto& h) { return h.second == "<absent>"; });
  HttpRequest request;
  request.method = std::move(method);
  request.path = std::move(path);
  request.headers = std::move(all);
  return request;
}

std::map<std::string, std::string> WithToken(std::map<std::string, std::string> headers = {}) {
  // emplace leaves an entry that is already there, so a session header passed in by the caller
  // would win over kToken. The name must match kSessionHeader.
  headers.emplace("x-corvane-session", kToken);
  return headers;
}

TEST(GuardTest, LetsThroughWhatThePageSends) {
  struct Case {
    const char* label;
    HttpRequest request;
  };
  // Passing the guard does not mean that a route exists: /api/no-such-route passes here and is
  // left for the router to miss. The foreign origin and text/plain that pass on /api/state are
  // refused on /api/edit in the next test, which shows that the exemption belongs to the path and
  // not to the headers.
  const Case cases[] = {
      {"page", Request("GET", "/")},
      {"HEAD of a web file", Request("HEAD", "/app.js")},
      {"read route by GET", Request("GET", "/api/state", WithToken())},
      {"read route by POST skips origin and type",
       Request("POST", "/api/state",
               WithToken({{"origin", "http://evil.example"}, {"content-type", "text/plain"}}))},
      {"read route by any method", Request("PUT", "/api/prefs", WithToken())},
      {"POST without origin or type", Request("POST", "/api/edit", WithToken())},
      {"POST from own origin with charset",
       Request("POST", "/api/edit",
               WithToken({{"origin", kOrigin}, {"content-type", "application/json; charset=utf-8"}}))},
      {"empty origin counts as none", Request("POST", "/api/edit", WithToken({{"origin", ""}}))},
      {"unregistered API path", Request("POST", "/api/no-such-route", WithToken())},
      {"icon by DELETE", Request("DELETE", "/icon/com.example.notes.png", WithToken())},
      {"wallpaper by POST", Request("POST", "/wallpaper", WithToken())},
      {"icon set", Request("GET", "/icons", WithToken())},
      {"index.html without the token", Request("HEAD", "/index.html")},
      {"a versioned web file without the token", Request("GET", "/v/0123/app.js")},
  };
  for (const Case& c : cases) {
    std::optional<HttpReply> refusal = Guard(c.request, Rules());
    // The refusal's body goes into the message only when there is one, since reading through an
    // empty optional is undefined.
    EXPECT_FALSE(refusal.has_value()) << c.label << ": " << (refusal ? refusal->body : "");
  }
}

TEST(GuardTest, RefusesWithTheFirstFailingCheck) {
  struct Case {
    const char* label;
    HttpRequest request;
    int status;
    const char* text;
    bool allow_post;
  };
  // Same length as kToken, with only the last character changed from 'f' to '0'. A comparison that
  // looked at the length or at a leading part alone would let it through.
  const std::string wrong_last = kToken.substr(0, 63) + "0";
  // The first case has three faults: a wrong Host, no token, and GET on a path that wants POST.
  // Only "bad host" may come back. Moving a check in Guard changes which text such cases get, even
  // if the same requests are still refused.
  const Case cases[] = {
      {"localhost beats every later check", Request("GET", "/api/edit", {{"host", "localhost:8123"}}), 403,
       "bad host", false},
      {"page on another host name", Request("GET", "/", {{"host", "localhost:8123"}}), 403, "bad host",
       false},
      {"no Host", Request("GET", "/", {{"host", "<absent>"}}), 403, "bad host", false},
      {"another port", Request("GET", "/", {{"host", "127.0.0.1:8124"}}), 403, "bad host", false},
      {"token before method", Request("GET", "/api/edit"), 403, "bad or missing session", false},
      {"preflight", Request("OPTIONS", "/api/edit", {{"origin", "http://evil.example"}}), 403,
       "bad or missing session", false},
      {"token differs in last character", Request("GET", "/api/state", {{"x-corvane-session", wrong_last}}),
       403, "bad or missing session", false},
      {"token with extra character", Request("GET", "/api/state", {{"x-corvane-session", kToken + "0"}}), 403,
       "bad or missing session", false},
      {"token prefix", Request("GET", "/api/state", {{"x-corvane-session", kToken.substr(0, 32)}}), 403,
       "bad or missing session", false},
      {"GET of a POST route", Request("GET", "/api/edit", WithToken()), 405, "method not allowed", true},
      {"method before origin", Request("PUT", "/api/edit", WithToken({{"origin", "null"}})), 405,
       "method not allowed", true},
      {"origin null", Request("POST", "/api/edit", WithToken({{"origin", "null"}})), 403, "bad origin",
       false},
      {"origin before type",
       Request("POST", "/api/edit",
               WithToken({{"origin", "http://evil.example"}, {"content-type", "text/plain"}})),
       403, "bad origin", false},
      {"origin on another port",
       Request("POST", "/api/edit", WithToken({{"origin", "http://127.0.0.1:8124"}})), 403, "bad origin",
       false},
      {"text/plain", Request("POST", "/api/edit", WithToken({{"content-type", "text/plain"}})), 415,
       "expected application/json", false},
      {"form",
       Request("POST", "/api/save", WithToken({{"content-type", "application/x-www-form-urlencoded"}})), 415,
       "expected application/json", false},
      {"POST of the page", Request("POST", "/"), 405, "method not allowed", false},
      {"OPTIONS of the page", Request("OPTIONS", "/"), 405, "method not allowed", false},
      {"/icon without slash is no asset", Request("POST", "/icon"), 405, "method not allowed", false},
      {"below /wallpaper is no asset", Request("POST", "/wallpaper/x"), 405, "method not allowed", false},
      // A browser sends every cookie of 127.0.0.1 to every port; none of
      // them, not even one named like a token, stands in for the header.
      {"cookies but no token",
       Request("GET", "/api/state", {{"cookie", "corvane-8123=" + kToken + "; token=" + kToken}}), 403,
       "bad or missing session", false},
      {"icon without the token", Request("GET", "/icon/com.example.notes.png"), 403, "bad or missing session",
       false},
      {"wallpaper by POST without the token", Request("POST", "/wallpaper"), 403, "bad or missing session",
       false},
      {"icon set without the token", Request("GET", "/icons"), 403, "bad or missing session", false},
      {"icon set with a wrong token", Request("GET", "/icons", {{"x-corvane-session", wrong_last}}), 403,
       "bad or missing session", false},
  };
  for (const Case& c : cases) {
    std::optional<HttpReply> refusal = Guard(c.request, Rules());
    // Must be an ASSERT: the lines below read through the optional, so a request that wrongly
    // passed has to end the test here.
    ASSERT_TRUE(refusal.has_value()) << c.label;
    EXPECT_EQ(refusal->status, c.status) << c.label;
    // The table leaves out the newline that ends each refusal's body.
    EXPECT_EQ(refusal->body, std::string(c.text) + "\n") << c.label;
    EXPECT_EQ(refusal->content_type, "text/plain; charset=utf-8") << c.label;
    bool has_allow = false;
    for (const auto& [name, value] : refusal->headers) {
      // A 405 on /api/edit has to name POST as the method to use, while a 405 on the page, on
      // /icon or on /wallpaper/x must not. The name is compared exactly, capital letter included.
      if (name == "Allow") has_allow = value == "POST";
    }
    EXPECT_EQ(has_allow, c.allow_post) << c.label;
  }
}

}  // namespace
}  // namespace corvane::server
