/*
 * Drives the whole handler over real HTTP on a loopback port, so that the guard, the routes, the
 * body limit and the reply headers are checked as a client sees them. The fixture loads a demo
 * layout into a session; its helpers build header lists with or without the session token, send a
 * request and hand back the raw reply. Tests write icons and wallpapers straight into the store
 * and then ask for them over HTTP. Where the behaviour of the connection itself matters, a test
 * holds a RawConnection open instead of using Send.
 */
#include "server/handler.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <sys/stat.h>

#include <filesystem>
#include <memory>
#include <string>

#include "base/json.h"
#include "base/text.h"
#include "server/files.h"
#include "server/http_server.h"
#include "server/test_http.h"
#include "server/test_session.h"
#include "server/web_assets.h"
#include "store/test_folder.h"

namespace corvane::server {
namespace {

using testing::Chunked;
using testing::Exchange;
using testing::HeaderList;
using testing::RawConnection;
using testing::RawReply;
using testing::RequestBytes;

constexpr const char* kNotUnderstood = "The request could not be understood. Please try again.";
// The eight-byte PNG signature followed by plain text: recognisable in a comparison, but not a
// picture that could be drawn.
const std::string kIconBytes = std::string("\x89PNG\r\n\x1a\n", 8) + "notes icon";
const std::string kWallpaperBytes = std::string("\x89PNG\r\n\x1a\n", 8) + "wallpaper";

// Moves on by one character after a match, so overlapping matches count too: "aa" occurs twice in
// "aaa".
size_t Occurrences(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

// The demo layout in a session over a throw-away data folder, served over
// real HTTP on a free loopback port.
class HandlerHttpTest : public testing::SessionHttpTest {
 protected:
  // The base SetUp must run first, since studio_ is used right after it. A failed ASSERT here
  // keeps the test body from running, so no test works on a session without the demo layout.
  void SetUp() override {
    SessionHttpTest::SetUp();
    ASSERT_TRUE(studio_->LoadFixture(std::string(CORVANE_SOURCE_DIR) + "/examples/demo.plist", nullptr));
  }

  // Headers of any client that reaches the port: our Host, then `extra`.
  HeaderList Page(HeaderList extra = {}) const {
    // The host text comes from the running server because the port is only known once it listens.
    // Extras are added beside this header and do not replace it, so a test that wants another Host
    // has to build its list without Page().
    extra.insert(extra.begin(), {"Host", server_->host()});
    return extra;
  }
  // Sends just what Page() sends. The separate name marks tests whose point is that the client has
  // no token.
  HeaderList Stranger(HeaderList extra = {}) const { return Page(std::move(extra)); }
  // The same with the session token, as the editor page sends it to the
  // API and for the images.
  HeaderList Api(HeaderList extra = {}) const {
    // Goes in before Page() puts Host at the front, so the final order is Host, token, extras.
    extra.insert(extra.begin(), {"X-Corvane-Session", studio_->session()});
    return Page(std::move(extra));
  }
  // Exchange is told about HEAD because such a reply may name a Content-Length and still carry no
  // body; a reader that trusted the length would wait for bytes that do not come.
  RawReply Send(const std::string& method, const std::string& target, const HeaderList& headers,
                const std::string& body = "", int timeout_ms = 5000) const {
    return Exchange(server_->port(), RequestBytes(method, target, headers, body), method == "HEAD", timeout_ms);
  }
  // Worked out from the live session at the moment of the call, so it matches a reply only while
  // nothing has changed the layout in between. The newline is part of the body the API sends.
  std::string StateBody() const { return EncodeJSON(studio_->StateJSON()) + "\n"; }
};

// The guard's order and texts, seen from outside. A refusal is sent before the body is read, so
// the connection has to end with it: unread body bytes would otherwise stand where the next
// request is expected.
TEST_F(HandlerHttpTest, GuardRefusalsArePlainTextThatEndTheConnection) {
  struct Case {
    const char* label;
    std::string method;
    std::string target;
    HeaderList headers;
    int status;
    const char* text;
    const char* allow;
  };
  // Reaches the same port, but is not the exact text the guard compares with. The cases that use
  // it list their headers in full, because Page() would add a second Host.
  const std::string localhost = "localhost:" + std::to_string(server_->port());
  const Case cases[] = {
      {"page by localhost", "GET", "/", {{"Host", localhost}}, 403, "bad host", ""},
      {"API by localhost with token",
       "GET",
       "/api/state",
       {{"Host", localhost}, {"X-Corvane-Session", studio_->session()}},
       403,
       "bad host",
       ""},
      {"no token", "GET", "/api/state", Page(), 403, "bad or missing session", ""},
      {"preflight", "OPTIONS", "/api/edit",
       Page({{"Origin", "http://evil.example"},
             {"Access-Control-Request-Method", "POST"},
             {"Access-Control-Request-Headers", "x-corvane-session,content-type"}}),
       403, "bad or missing session", ""},
      {"GET of a POST route without token", "GET", "/api/edit", Page(), 403, "bad or missing session", ""},
      {"GET of a POST route with token", "GET", "/api/edit", Api(), 405, "method not allowed", "POST"},
      {"origin null", "POST", "/api/edit", Api({{"Origin", "null"}}), 403, "bad origin", ""},
      {"text/plain", "POST", "/api/edit", Api({{"Content-Type", "text/plain"}}), 415,
       "expected application/json", ""},
      {"POST of the page", "POST", "/", Page(), 405, "method not allowed", ""},
      {"DELETE of a web file", "DELETE", "/app.js", Page(), 405, "method not allowed", ""},
  };
  for (const Case& c : cases) {
    RawReply reply = Send(c.method, c.target, c.headers, c.method == "POST" ? "{}" : "");
    EXPECT_EQ(reply.status, c.status) << c.label;
    EXPECT_EQ(reply.body, std::string(c.text) + "\n") << c.label;
    EXPECT_EQ(reply.Header("content-type"), "text/plain; charset=utf-8") << c.label;
    EXPECT_EQ(reply.Header("x-content-type-options"), "nosniff") << c.label;
    // An empty string in the table expects no Allow value; only the 405 on the API path names a
    // method.
    EXPECT_EQ(reply.Header("allow"), c.allow) << c.label;
    EXPECT_EQ(reply.Header("connection"), "close") << c.label;
    // Guards against the header being written twice, once for the refusal and once by the HTTP
    // layer.
    EXPECT_EQ(reply.Count("connection"), 1u) << c.label;
    // Without this header a browser does not let a page of another origin go on after its
    // preflight or read the answer.
    EXPECT_EQ(reply.Header("access-control-allow-origin"), "") << c.label;
  }
}

TEST_F(HandlerHttpTest, ARefusedBodyIsNeverReadAsTheNextRequest) {
  // The refused POST carries a whole second request as its body; a server
  // that kept the connection would answer it too.
  std::string smuggled = RequestBytes("GET", "/api/state", Api());
  RawConnection connection(server_->port());
  // The outer request has the token and the right method and fails only on its origin. The inner
  // one would pass the guard, so if its bytes were ever parsed as a request, a state answer would
  // follow.
  connection.Send(RequestBytes("POST", "/api/edit", Api({{"Origin", "null"}}), smuggled));
  RawReply reply = connection.Read();
  EXPECT_EQ(reply.status, 403);
  EXPECT_EQ(reply.Header("connection"), "close");
  // The header only announces the close; this checks that the server really does it.
  EXPECT_TRUE(connection.ServerClosed());
}

TEST_F(HandlerHttpTest, ExpectContinueGetsTheGuardsAnswerFirst) {
  // 9437184 is 9 MiB, above the 8 MiB of kBodyLimit, but the token is missing, so the 403 comes
  // first. No body byte is sent: the answer has to come from the headers alone, with no 100 before
  // it.
  RawConnection refused(server_->port());
  refused.Send(
      RequestBytes("POST", "/api/edit", Page({{"Expect", "100-continue"}, {"Content-Length", "9437184"}})));
  RawReply refusal = refused.Read();
  EXPECT_EQ(refusal.status, 403);
  EXPECT_EQ(refusal.body, "bad or missing session\n");
  EXPECT_TRUE(refused.ServerClosed());

  RawConnection allowed(server_->port());
  allowed.Send(
      RequestBytes("POST", "/api/state", Api({{"Expect", "100-continue"}, {"Content-Length", "2"}})));
  // The interim answer tells the client to go on. Only then are the two promised bytes sent, and
  // the second Read on the same connection gets the final reply.
  EXPECT_EQ(allowed.Read().status, 100);
  allowed.Send("{}");
  RawReply answer = allowed.Read();
  EXPECT_EQ(answer.status, 200);
  EXPECT_EQ(answer.body, StateBody());
}

TEST_F(HandlerHttpTest, StateAnswersEveryMethodWithTheJSONConvention) {
  // The body "x" is not JSON, and the answer is still the full state: the route does not look at
  // what was sent.
  for (const char* method : {"GET", "POST", "PUT"}) {
    // A read route skips the Origin and Content-Type checks.
    RawReply reply = Send(method, "/api/state",
                          Api({{"Origin", "http://evil.example"}, {"Content-Type", "text/plain"}}), "x");
    EXPECT_EQ(reply.status, 200) << method;
    EXPECT_EQ(reply.body, StateBody()) << method;
    EXPECT_EQ(reply.Header("content-type"), "application/json") << method;
    EXPECT_EQ(reply.Header("cache-control"), "no-store") << method;
    EXPECT_TRUE(reply.body.ends_with("}\n")) << method;
  }
}

TEST_F(HandlerHttpTest, RangeAndCompressionNeverChangeAnAnswer) {
  // Honouring the range would give status 206 and four bytes, and honouring the encoding would
  // give a compressed body. Both have to be ignored.
  RawReply reply = Send("GET", "/api/state", Api({{"Range", "bytes=0-3"}, {"Accept-Encoding", "gzip, br"}}));
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(reply.body, StateBody());
  EXPECT_EQ(reply.Header("content-encoding"), "");
  EXPECT_EQ(reply.Header("content-range"), "");
}

TEST_F(HandlerHttpTest, UnknownAPIPathPassesTheGuardAndIsNotFound) {
  // The request has the token and the right type, so the guard lets it by. The path then matches
  // neither a route nor the icon prefix and ends in the web file lookup, which gives the plain
  // 404.
  RawReply reply = Send("POST", "/api/no-such-route", Api({{"Content-Type", "application/json"}}), "{}");
  EXPECT_EQ(reply.status, 404);
  EXPECT_EQ(reply.body, "404 page not found\n");
  EXPECT_EQ(reply.Header("cache-control"), "no-store");
}

TEST_F(HandlerHttpTest, ThePageIsServedToAnyoneAndHoldsNoToken) {
  // Made by the same PreparePage call the Handler uses in its constructor, so the whole page can
  // be compared and not just a part of it.
  const std::string expected = PreparePage(WebFiles().at("index.html"));
  for (const char* path : {"/", "/index.html"}) {
    RawReply reply = Send("GET", path, Page());
    EXPECT_EQ(reply.status, 200) << path;
    EXPECT_EQ(reply.body, expected) << path;
    // The page goes out without asking for a token, so the token must not be in it; otherwise any
    // client that reaches the port could read it from there.
    EXPECT_EQ(Occurrences(reply.body, studio_->session()), 0u) << path;
    EXPECT_EQ(reply.Header("content-type"), "text/html; charset=utf-8") << path;
    EXPECT_EQ(reply.Header("cache-control"), "no-store") << path;
  }
  RawReply head = Send("HEAD", "/", Page());
  EXPECT_EQ(head.status, 200);
  // HEAD announces the size that GET would send, but the body stays empty.
  EXPECT_EQ(head.Header("content-length"), std::to_string(expected.size()));
  EXPECT_EQ(head.body, "");
}

TEST_F(HandlerHttpTest, PageReachesAnOrdinaryClientUncompressed) {
  // The client asks for gzip on its own; the page must arrive as written.
  httplib::Client client("127.0.0.1", server_->port());
  auto reply = client.Get("/");
  // Ends the test when the exchange itself failed, as there is then no reply to read below.
  ASSERT_TRUE(reply) << httplib::to_string(reply.error());
  EXPECT_EQ(reply->status, 200);
  EXPECT_EQ(reply->get_header_value("Content-Encoding"), "");
  EXPECT_EQ(reply->body, PreparePage(WebFiles().at("index.html")));
}

TEST_F(HandlerHttpTest, WebFilesAreServedByNameOnly) {
  struct Case {
    const char* target;
    const char* file;  // "" for a 404
    const char* type;
  };
  // Files are found by their plain name: a folder in front, a shortened name or an encoded ".."
  // finds nothing, even where a file of that name exists in the source tree.
  const Case cases[] = {
      {"/app.js", "app.js", "text/javascript; charset=utf-8"},
      {"/commands.js", "commands.js", "text/javascript; charset=utf-8"},
      {"/style.css", "style.css", "text/css; charset=utf-8"},
      {"/missing.js", "", ""},
      {"/web/app.js", "", ""},
      {"/%2e%2e/CMakeLists.txt", "", ""},
      {"/index.htm", "", ""},
  };
  for (const Case& c : cases) {
    RawReply reply = Send("GET", c.target, Page());
    EXPECT_EQ(reply.Header("cache-control"), "no-store") << c.target;
    // Tests the first character because file is a char pointer; comparing it with "" would compare
    // addresses.
    if (*c.file == '\0') {
      EXPECT_EQ(reply.status, 404) << c.target;
      EXPECT_EQ(reply.body, "404 page not found\n") << c.target;
      // Skips the lookup below, which would throw for an empty name.
      continue;
    }
    EXPECT_EQ(reply.status, 200) << c.target;
    EXPECT_EQ(reply.body, WebFiles().at(c.file)) << c.target;
    EXPECT_EQ(reply.Header("content-type"), c.type) << c.target;
  }
}

TEST_F(HandlerHttpTest, IconsAreServedOnlyForValidBundleIds) {
  ASSERT_TRUE(store_->WriteIcon("com.example.notes", kIconBytes));
  // Reachable from the icon folder by "..", were the name not checked.
  ASSERT_TRUE(store_->WriteWallpaper(kWallpaperBytes));
  struct Case {
    const char* label;
    std::string method;
    std::string target;
    bool found;
  };
  // The ending .png is optional. In "/icon/...png" taking it off leaves "..", which must not be
  // used as a name. "%2F" arrives as a slash only after decoding, so the name has to be checked in
  // its decoded form. An icon that is merely not cached gets the same 404 as a malformed name.
  const Case cases[] = {
      {"with .png", "GET", "/icon/com.example.notes.png", true},
      {"without .png", "GET", "/icon/com.example.notes", true},
      {"by POST", "POST", "/icon/com.example.notes.png", true},
      {"two dots and .png", "GET", "/icon/...png", false},
      {"empty", "GET", "/icon/", false},
      {"only .png", "GET", "/icon/.png", false},
      {"blank", "GET", "/icon/com.example%20notes.png", false},
      {"non-ASCII letter", "GET", "/icon/com.example.caf%C3%A9.png", false},
      {"256 bytes", "GET", "/icon/" + std::string(256, 'a'), false},
      {"escape to the wallpaper", "GET", "/icon/..%2Fwallpaper.png", false},
      {"sub-folder", "GET", "/icon/x/com.example.notes.png", false},
      {"not cached", "GET", "/icon/com.example.chess.png", false},
  };
  for (const Case& c : cases) {
    RawReply reply = Send(c.method, c.target, Api());
    EXPECT_EQ(reply.status, c.found ? 200 : 404) << c.label;
    EXPECT_EQ(reply.body, c.found ? kIconBytes : "404 page not found\n") << c.label;
    if (c.found) {
      EXPECT_EQ(reply.Header("content-type"), "image/png") << c.label;
    }
    // These addresses carry no version, so even a found icon comes without a lasting cache header.
    EXPECT_EQ(reply.Header("cache-control"), "") << c.label;
  }
}

TEST_F(HandlerHttpTest, WallpaperIsServedToAnyMethodOnceCached) {
  // The first request runs before a wallpaper is written and the next ones after, against the same
  // server. The route therefore has to look in the store for each request and must not remember
  // the miss.
  RawReply missing = Send("GET", "/wallpaper", Api());
  EXPECT_EQ(missing.status, 404);
  EXPECT_EQ(missing.body, "404 page not found\n");

  ASSERT_TRUE(store_->WriteWallpaper(kWallpaperBytes));
  for (const char* method : {"GET", "POST"}) {
    RawReply reply = Send(method, "/wallpaper", Api());
    EXPECT_EQ(reply.status, 200) << method;
    EXPECT_EQ(reply.body, kWallpaperBytes) << method;
    EXPECT_EQ(reply.Header("content-type"), "image/png") << method;
    EXPECT_EQ(reply.Header("cache-control"), "") << method;
  }
}

// The state view names every image by its version; an address with the
// current version may be kept for good, and a changed image gets another.
TEST_F(HandlerHttpTest, VersionedImageAddressesAreKeptUntilTheImageChanges) {
  ASSERT_TRUE(store_->WriteIcon("com.example.notes", kIconBytes));
  ASSERT_TRUE(store_->WriteWallpaper(kWallpaperBytes));
  // Asks for the state afresh on each call, so calling it again after a write shows the new
  // versions. A missing icon gives "", while the wallpaper stays a JSON value that may be null;
  // hence the two different checks below.
  auto versions = [&] {
    nlohmann::json view = ParseJSON(Send("GET", "/api/state", Api()).body);
    return std::pair(view["icons"].value("com.example.notes", ""), view["wallpaper"]);
  };
  auto [icon, wallpaper] = versions();
  ASSERT_NE(icon, "");
  ASSERT_TRUE(wallpaper.is_string());
  // 31536000 seconds is 365 days; "immutable" lets the browser skip asking again within that time.
  const std::string kKept = "public, max-age=31536000, immutable";
  struct Case {
    std::string target;
    std::string cache_control;
  };
  // An outdated version is still answered with the image, only without leave to keep it. A page
  // with an old view thus goes on showing pictures.
  const Case cases[] = {
      {"/icon/com.example.notes.png?v=" + icon, kKept},
      {"/wallpaper?v=" + wallpaper.get<std::string>(), kKept},
      {"/icon/com.example.notes.png?v=0-0-0", ""},
      {"/wallpaper?v=0-0-0", ""},
  };
  for (const Case& c : cases) {
    RawReply reply = Send("GET", c.target, Api());
    EXPECT_EQ(reply.status, 200) << c.target;
    EXPECT_EQ(reply.Header("cache-control"), c.cache_control) << c.target;
  }

  // A new image of the same size: the version still changes.
  std::string changed = kIconBytes;
  // Changes one byte and keeps the length, so a version taken from the size alone would fail the
  // test.
  changed.back() = 'X';
  ASSERT_TRUE(store_->WriteIcon("com.example.notes", changed));
  auto [icon_after, wallpaper_after] = versions();
  EXPECT_NE(icon_after, icon);
  // The two images are versioned apart: writing an icon leaves the wallpaper's address as it was.
  EXPECT_EQ(wallpaper_after, wallpaper);
  RawReply old = Send("GET", "/icon/com.example.notes.png?v=" + icon, Api());
  // The old address now delivers the new bytes. Were that answer kept for good, the browser would
  // hold the wrong image under the old version.
  EXPECT_EQ(old.Header("cache-control"), "");
  RawReply fresh = Send("GET", "/icon/com.example.notes.png?v=" + icon_after, Api());
  EXPECT_EQ(fresh.body, changed);
  EXPECT_EQ(fresh.Header("cache-control"), kKept);
}

// All icons in one answer: the view and the status name the set's version,
// the answer under it may be kept for good, and a changed icon makes a new
// set whose answer carries the new bytes while the old address is no
// longer kept.
TEST_F(HandlerHttpTest, TheIconSetHoldsEveryIconUnderTheSetsVersion) {
  const std::string kKept = "public, max-age=31536000, immutable";
  auto set_in_view = [&] { return ParseJSON(Send("GET", "/api/state", Api()).body)["icon_set"]; };
  EXPECT_TRUE(set_in_view().is_null()) << "no icons, no set";

  ASSERT_TRUE(store_->WriteIcon("com.example.notes", kIconBytes));
  // These bytes are not valid UTF-8, so they can travel in a JSON answer only in encoded form.
  ASSERT_TRUE(store_->WriteIcon("com.example.chess", "\xff\xfe chess"));
  nlohmann::json view = ParseJSON(Send("GET", "/api/state", Api()).body);
  const std::string set = view["icon_set"];
  // The status has to name the same set as the state view, or a page that compares the two would
  // see a change where there is none.
  EXPECT_EQ(ParseJSON(Send("GET", "/api/status", Api()).body)["icon_set"], set);

  RawReply reply = Send("GET", "/icons?v=" + set, Api());
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(reply.Header("content-type"), "application/json");
  EXPECT_EQ(reply.Header("cache-control"), kKept);
  // Each entry is a pair of the icon's own version, as the view gives it, and its bytes in Base64.
  // The inner braces hold two strings and become a JSON array; the outer ones hold name and value
  // pairs and become an object.
  EXPECT_EQ(ParseJSON(reply.body),
            nlohmann::json({{"com.example.chess", {view["icons"]["com.example.chess"], Base64("\xff\xfe chess")}},
                            {"com.example.notes", {view["icons"]["com.example.notes"], Base64(kIconBytes)}}}));

  std::string changed = kIconBytes;
  changed.back() = 'X';
  ASSERT_TRUE(store_->WriteIcon("com.example.notes", changed));
  const std::string new_set = set_in_view();
  EXPECT_NE(new_set, set);
  RawReply old = Send("GET", "/icons?v=" + set, Api());
  // Unlike a single icon, which gets no cache header under an old version, the set says no-store.
  EXPECT_EQ(old.Header("cache-control"), "no-store");
  RawReply fresh = Send("GET", "/icons?v=" + new_set, Api());
  EXPECT_EQ(fresh.Header("cache-control"), kKept);
  // Index 1 is the Base64 text; index 0 holds the version.
  EXPECT_EQ(ParseJSON(fresh.body)["com.example.notes"][1], Base64(changed));
  // Like the icons, the set is for the holder of the token only.
  EXPECT_EQ(Send("GET", "/icons?v=" + new_set, Stranger()).status, 403);
}

// The page names its files under this build's folder, where the browser
// may keep them; any other folder gets the current file, not kept.
TEST_F(HandlerHttpTest, WebFilesUnderTheBuildsFolderAreKeptForGood) {
  const std::string folder = "/v/" + std::string(WebFilesVersion()) + "/";
  const std::string page = Send("GET", "/", Page()).body;
  // The placeholder must be gone from the page that is sent; the two lines below check what the
  // file addresses look like in its place.
  EXPECT_EQ(Occurrences(page, "__ASSETS__"), 0u);
  EXPECT_NE(page.find("src=\"" + folder + "app.js\""), std::string::npos);
  EXPECT_NE(page.find("href=\"" + folder + "favicon.svg\""), std::string::npos);
  struct Case {
    std::string target;
    int status;
    const char* cache_control;
  };
  // The folder only decides how long a file may be kept, not which content is sent: a foreign
  // folder still gets the current file, marked no-store. The page itself is not available under
  // the folder, and "/v/app.js" fails because it has no folder part between "/v/" and the name.
  const Case cases[] = {
      {folder + "app.js", 200, "public, max-age=31536000, immutable"},
      {folder + "style.css", 200, "public, max-age=31536000, immutable"},
      {folder + "favicon.svg", 200, "public, max-age=31536000, immutable"},
      {"/v/0123456789abcdef/app.js", 200, "no-store"},
      {folder + "index.html", 404, "no-store"},
      {folder, 404, "no-store"},
      {folder + "missing.js", 404, "no-store"},
      {"/v/app.js", 404, "no-store"},
  };
  for (const Case& c : cases) {
    RawReply reply = Send("GET", c.target, Page());
    EXPECT_EQ(reply.status, c.status) << c.target;
    EXPECT_EQ(reply.Header("cache-control"), c.cache_control) << c.target;
    if (c.status == 200) {
      // The name after the last slash is the key of the embedded file:
      // "/v/0123456789abcdef/app.js" gives "app.js".
      EXPECT_EQ(reply.body, WebFiles().at(c.target.substr(c.target.rfind('/') + 1))) << c.target;
    }
  }
}

TEST_F(HandlerHttpTest, BodiesOverTheLimitCannotBeUnderstood) {
  // Well-formed JSON with a name, so its size is the only reason to reject it: a little over
  // 9437184 bytes against a limit of 8388608.
  const std::string big = "{\"name\":\"" + std::string(9u << 20, 'a') + "\"}";
  struct Case {
    const char* label;
    std::string bytes;
  };
  // With a Content-Length the excess is known before the body starts; with chunks it shows only
  // while reading. Both ways have to end in the same answer.
  const Case cases[] = {
      {"Content-Length", RequestBytes("POST", "/api/save", Api(), big)},
      {"chunked", RequestBytes("POST", "/api/save", Api({{"Transfer-Encoding", "chunked"}}), Chunked(big))},
  };
  for (const Case& c : cases) {
    RawConnection connection(server_->port());
    connection.Send(c.bytes);
    RawReply reply = connection.Read();
    // The guard has let the request by, so the failure comes back as the API's own JSON with
    // status 200, not as a plain-text refusal.
    EXPECT_EQ(reply.status, 200) << c.label;
    nlohmann::json answer = ParseJSON(reply.body);
    EXPECT_EQ(answer, (nlohmann::json{{"ok", false}, {"error", kNotUnderstood}}))
        << c.label << ": " << reply.body;
    EXPECT_EQ(reply.Header("connection"), "close") << c.label;
  }
  // Nothing may be saved from a body that was cut off at the limit.
  EXPECT_TRUE(store_->ListSaved().empty());

  // A read route does not use its body, and still answers.
  RawReply state = Send("POST", "/api/state", Api(), big);
  EXPECT_EQ(state.status, 200);
  EXPECT_EQ(state.body, StateBody());
}

TEST_F(HandlerHttpTest, ABodyJustUnderTheLimitIsRead) {
  const std::string prefix = "{\"name\":\"Big\",\"pad\":\"";
  // The prefix has 21 bytes and the closing quote and brace two more, so the padding is 8388608 -
  // 21 - 2 = 8388585 bytes. The body is then exactly as long as the limit, which shows that the
  // limit itself is still accepted.
  std::string body = prefix + std::string(kBodyLimit - prefix.size() - 2, 'a') + "\"}";
  ASSERT_EQ(body.size(), kBodyLimit);
  // Eight megabytes take a while under the thread sanitizer on a busy
  // machine; the wait is generous so only a server that never answers fails.
  RawReply reply = Send("POST", "/api/save", Api({{"Content-Type", "application/json"}}), body, 60000);
  nlohmann::json answer = ParseJSON(reply.body);
  // value() below throws on anything but an object, so an unexpected answer is reported here with
  // its first 200 characters instead of the whole text.
  ASSERT_TRUE(answer.is_object()) << reply.status << " " << reply.body.substr(0, 200);
  EXPECT_EQ(answer.value("ok", false), true) << reply.body;
  EXPECT_EQ(store_->ListSaved().size(), 1u);
}

TEST_F(HandlerHttpTest, ThePrintedAddressHoldsTheTokenInItsFragmentOnly) {
  // A browser never sends the fragment, so no request line, log or
  // Referer carries the token.
  EXPECT_EQ(address_, "http://" + server_->host() + "/#token=" + studio_->session());
}

// Whatever a browser would add to a request on its own (cookies, which it
// sends from every port of 127.0.0.1 to every other; credentials; the
// token anywhere but its header) opens none of the phone's data.
TEST_F(HandlerHttpTest, NothingABrowserSendsByItselfReachesThePhonesData) {
  ASSERT_TRUE(store_->WriteIcon("com.example.notes", kIconBytes));
  ASSERT_TRUE(store_->WriteWallpaper(kWallpaperBytes));
  const std::string token = studio_->session();
  const std::string port = std::to_string(server_->port());
  // The last entry drops the token's first character and adds one at the end. The length stays
  // right, so the refusal has to come from comparing the content.
  const HeaderList carriers[] = {
      {},
      {{"Cookie", "corvane-" + port + "=" + token + "; token=" + token + "; x-corvane-session=" + token}},
      {{"Authorization", "Bearer " + token}},
      {{"X-Corvane-Session", token.substr(1) + "0"}},
  };
  // The second target carries the token in its query, which must not count either. The list covers
  // the state, the status, a single icon, the wallpaper and the icon set.
  const std::string targets[] = {"/api/state", "/api/status?token=" + token, "/icon/com.example.notes.png",
                                 "/wallpaper", "/icons"};
  for (const HeaderList& carrier : carriers) {
    for (const std::string& target : targets) {
      RawReply reply = Send("GET", target, Stranger(carrier));
      // The empty carrier has no first header to name, so it gets a label of its own.
      const std::string label = target + " with " + (carrier.empty() ? "nothing" : carrier[0].first);
      EXPECT_EQ(reply.status, 403) << label;
      EXPECT_EQ(reply.body, "bad or missing session\n") << label;
    }
  }
  // The same requests with the token in its header are answered.
  for (const std::string& target : targets) EXPECT_EQ(Send("GET", target, Api()).status, 200) << target;
}

TEST_F(HandlerHttpTest, NoAnswerMayBeFramedOrItsImagesLoadedElsewhere) {
  ASSERT_TRUE(store_->WriteIcon("com.example.notes", kIconBytes));
  ASSERT_TRUE(store_->WriteWallpaper(kWallpaperBytes));
  struct Case {
    std::string method, target;
    HeaderList headers;
  };
  // Mixes answers made in different places: the page, a web file, a 404, images, JSON, a refusal
  // for the missing token and an unknown method. The headers below must be on each of them, so a
  // new kind of answer belongs in this table.
  const Case cases[] = {
      {"GET", "/", Page()},
      {"GET", "/", Stranger()},
      {"GET", "/app.js", Page()},
      {"GET", "/missing.js", Page()},
      {"GET", "/icon/com.example.notes.png", Api()},
      {"GET", "/wallpaper", Api()},
      {"GET", "/api/state", Api()},
      {"GET", "/api/state", Page()},
      {"BREW", "/", Page()},
  };
  for (const Case& c : cases) {
    RawReply reply = Send(c.method, c.target, c.headers);
    const std::string label = c.method + " " + c.target + " (" + std::to_string(reply.status) + ")";
    // The frame header and the policy's frame-ancestors both forbid framing; the resource policy
    // further down keeps pages of another origin from embedding the images.
    EXPECT_EQ(reply.Header("x-frame-options"), "DENY") << label;
    std::string policy = reply.Header("content-security-policy");
    EXPECT_NE(policy.find("frame-ancestors 'none'"), std::string::npos) << label;
    EXPECT_NE(policy.find("default-src 'self'"), std::string::npos) << label;
    EXPECT_EQ(reply.Header("cross-origin-resource-policy"), "same-origin") << label;
    EXPECT_EQ(reply.Count("x-frame-options"), 1u) << label;
  }
}

TEST_F(HandlerHttpTest, LinksAndFIFOsInTheImageCacheAreNotServed) {
  namespace fs = std::filesystem;
  store::testing::TempFolder outside;
  store::testing::WriteFile(outside / "passwd", "root:x:0:0");
  ASSERT_TRUE(store_->WriteIcon("com.example.notes", kIconBytes));
  // The link sits in the icon folder under an ordinary name with no ".." in it, so checking the
  // name cannot catch it. The route has to notice that the entry is not a regular file, or it
  // would send a file from outside the cache.
  fs::create_symlink(outside / "passwd",
                     fs::path(store_->IconPath("com.example.notes")).parent_path() / "passwd.png");
  // A plain open of a FIFO for reading blocks until somebody opens it for writing, and nobody does
  // here. A route that opened it that way would tie up its thread for good.
  ASSERT_EQ(::mkfifo(store_->WallpaperPath().c_str(), 0600), 0);
  RawReply link = Send("GET", "/icon/passwd.png", Api());
  EXPECT_EQ(link.status, 404);
  EXPECT_EQ(link.body, "404 page not found\n");
  // Bounded by the exchange's own wait; the route must not wait on the FIFO.
  RawReply fifo = Send("GET", "/wallpaper", Api(), "", 3000);
  EXPECT_EQ(fifo.status, 404);
  // The real icon next to the link is still served, so the refusals concern single entries and not
  // the folder, and the server still answers after the FIFO request.
  EXPECT_EQ(Send("GET", "/icon/com.example.notes.png", Api()).status, 200);
}

}  // namespace
}  // namespace corvane::server
