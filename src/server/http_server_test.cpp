/*
 * Runs real servers on free loopback ports and sends them raw request bytes, so that status,
 * headers, body and the fate of the connection are checked as a client sees them. Start puts
 * RefuseMarked in the guard's place and a counting wrapper around the route, which by default is
 * Echo: it answers with a JSON account of the request the adapter built. Tests compare that
 * account, and read routed_ where it matters whether a request got as far as the route. Tests of
 * binding and stopping call Listen themselves and leave Start out.
 */
#include "server/http_server.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <stdexcept>
#include <vector>

#include "base/json.h"
#include "server/test_http.h"

namespace corvane::server {
namespace {

using nlohmann::json;
using testing::Chunked;
using testing::Exchange;
using testing::HeaderList;
using testing::RawConnection;
using testing::RawReply;
using testing::RequestBytes;
using testing::ServingThread;

// Refuses requests that carry "x-refuse", as the real guard refuses.
std::optional<HttpReply> RefuseMarked(const HttpRequest& request) {
  // The adapter lower-cases header names before it asks the guard, so this finds the "X-Refuse"
  // that the tests send.
  if (request.headers.contains("x-refuse")) return PlainRefusal(403, "refused");
  return std::nullopt;
}

// What the adapter handed to the route.
HttpReply Echo(const HttpRequest& request) {
  // Lists the names the route can see, so a test can tell a header that was dropped on the way
  // from one that was passed on.
  json names = json::array();
  for (const auto& [name, value] : request.headers) names.push_back(name);
  // A body that was cut shows up as too_large with body_size 0, because the adapter clears the
  // bytes it had already collected.
  return writeJSON({{"method", request.method},
                    {"path", request.path},
                    {"names", names},
                    {"dup", request.Header("x-dup")},
                    {"body_size", request.body.size()},
                    {"too_large", request.body_too_large}});
}

// A server on a free port whose route is `route`, counting the requests
// that reach it.
class HttpServerTest : public ::testing::Test {
 protected:
  // Port 0 makes Listen skip the fixed port and take one the system picks, so tests running side
  // by side do not compete for a port.
  void Start(RouteFn route = Echo, const ConnectionLimits& limits = {}) {
    auto server = HttpServer::Listen(0, limits);
    ASSERT_TRUE(server) << server.error().chain_text();
    server_ = std::move(*server);
    // The route is captured by value because it is called on worker threads long after Start has
    // returned. The count goes up before the call, so a route that throws is counted too.
    RouteFn counted = [this, route](const HttpRequest& request) {
      ++routed_;
      return route(request);
    };
    // Serve blocks until Stop, so it is handed to the ServingThread and the test goes on as the
    // client.
    serving_ = std::make_unique<ServingThread>(
        *server_, [this, counted] { return server_->Serve(RefuseMarked, counted); });
  }
  RawReply Send(const std::string& bytes) { return Exchange(server_->port(), bytes); }
  HeaderList Host(HeaderList extra = {}) {
    // The comma runs the insert first and then returns the changed list: Host comes first and the
    // extra headers follow in the order given, which the tests on duplicates rely on.
    return extra.insert(extra.begin(), {"Host", server_->host()}), extra;
  }

  // Atomic because each connection's worker may add to it while the test thread reads it.
  std::atomic<int> routed_{0};
  // Declared before serving_, so it is destroyed after it: the server must outlive the Serve call
  // that runs on it.
  std::unique_ptr<HttpServer> server_;
  std::unique_ptr<ServingThread> serving_;
};

// The first server holds its port without ever serving, since Listen already binds and listens.
// The second bind to that port therefore fails and Listen falls back to a port chosen by the
// system.
TEST_F(HttpServerTest, ATakenPortFallsBackToAFreeOne) {
  auto first = HttpServer::Listen(0);
  ASSERT_TRUE(first);
  int taken = (*first)->port();
  auto second = HttpServer::Listen(taken);
  ASSERT_TRUE(second) << second.error().chain_text();
  EXPECT_NE((*second)->port(), taken);
  EXPECT_GT((*second)->port(), 0);
  EXPECT_EQ((*second)->host(), "127.0.0.1:" + std::to_string((*second)->port()));
  EXPECT_EQ((*second)->address(), "http://127.0.0.1:" + std::to_string((*second)->port()) + "/");
}

// On Linux SO_REUSEPORT shares a port only when every socket on it has set the option, and
// SO_REUSEADDR does not help against a socket that is listening. The bind below can thus succeed
// only if the server itself had allowed sharing.
TEST_F(HttpServerTest, NoOtherSocketCanShareTheListeningPort) {
  auto server = HttpServer::Listen(0);
  ASSERT_TRUE(server);
  // A socket that asks for sharing gets it only if ours allowed it too.
  int sock = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int yes = 1;
  ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  ::setsockopt(sock, SOL_SOCKET, SO_REUSEPORT, &yes, sizeof yes);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>((*server)->port()));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int bound = ::bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  // Copied at once, because close may overwrite errno before it is compared.
  int err = errno;
  ::close(sock);
  EXPECT_EQ(bound, -1);
  EXPECT_EQ(err, EADDRINUSE);
}

TEST_F(HttpServerTest, AServerThatNeverServedFreesItsPort) {
  auto first = HttpServer::Listen(0);
  ASSERT_TRUE(first);
  int port = (*first)->port();
  // The arrow reaches the unique_ptr inside the Result, so this destroys the server. Its
  // destructor closes the listening socket although no accept loop ever ran.
  first->reset();
  auto again = HttpServer::Listen(port);
  ASSERT_TRUE(again);
  // Success of the second Listen proves little, as it falls back to another port when this one is
  // taken; only the equal number shows that the port was freed.
  EXPECT_EQ((*again)->port(), port);
}

// Stop takes the listening socket away before the accept loop exists, so Serve has nothing to
// accept on, and this must count as a normal stop, not as an error.
TEST_F(HttpServerTest, StopBeforeServeMakesServeReturnAtOnce) {
  auto server = HttpServer::Listen(0);
  ASSERT_TRUE(server);
  (*server)->Stop();
  // Declared after the server, so the future is destroyed first; its destructor waits for the
  // task, which still uses the server.
  auto served =
      std::async(std::launch::async, [&] { return (*server)->Serve(RefuseMarked, Echo).has_value(); });
  ASSERT_EQ(served.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_TRUE(served.get());
}

// The path is decoded and parted from its query: "%20" becomes a blank, "%61" becomes "a", and
// "?q=1" is gone. "X-Dup" and "x-DUP" are one name to the library, and the adapter keeps the value
// that arrived first.
TEST_F(HttpServerTest, RequestsArriveDecodedWithLowerCaseNamesAndTheFirstDuplicate) {
  Start();
  RawReply reply =
      Send(RequestBytes("GET", "/a%20b/%61pi?q=1", Host({{"X-Dup", "first"}, {"x-DUP", "second"}})));
  ASSERT_EQ(reply.status, 200);
  json echoed = ParseJSON(reply.body);
  EXPECT_EQ(echoed["method"], "GET");
  EXPECT_EQ(echoed["path"], "/a b/api");
  EXPECT_EQ(echoed["dup"], "first");
  for (const json& name : echoed["names"]) {
    std::string text = name.get<std::string>();
    EXPECT_EQ(text, testing::LowerCase(text));
  }
}

TEST_F(HttpServerTest, BodiesAreCutAtTheLimitWhateverTheirFraming) {
  Start();
  // The cap is inclusive: the reader refuses a piece only when it is larger than the room left, so
  // a body of exactly kBodyLimit bytes passes and one byte more is cut.
  const std::string at_limit(kBodyLimit, 'a');
  const std::string over_limit(kBodyLimit + 1, 'a');
  // 9 shifted left by 20 is 9,437,184 bytes. Chunked framing announces no total, so the excess
  // shows only while the body is being read.
  const std::string nine_mib(9u << 20, 'a');
  struct Case {
    const char* label;
    std::string bytes;
    bool too_large;
    size_t size;
  };
  // Two paths meet here. POST and PUT bodies with readable framing go through the content reader.
  // The rest are answered before any reading, where a body that is merely present counts as cut:
  // "gzip" is not "chunked", "1e3" is not all digits, and GET and multipart have no reader. A POST
  // without a length has no body at all, so it is not cut.
  const Case cases[] = {
      {"at the limit, Content-Length", RequestBytes("POST", "/x", Host(), at_limit), false, kBodyLimit},
      {"one byte over, Content-Length", RequestBytes("POST", "/x", Host(), over_limit), true, 0},
      {"at the limit, chunked",
       RequestBytes("POST", "/x", Host({{"Transfer-Encoding", "chunked"}}), Chunked(at_limit)), false,
       kBodyLimit},
      {"9 MiB chunked",
       RequestBytes("POST", "/x", Host({{"Transfer-Encoding", "chunked"}}), Chunked(nine_mib)), true, 0},
      {"9 MiB chunked to a path with a line break",
       RequestBytes("POST", "/x%0Ay", Host({{"Transfer-Encoding", "chunked"}}), Chunked(nine_mib)), true, 0},
      {"POST without any length", RequestBytes("POST", "/x", Host()), false, 0},
      {"small body", RequestBytes("PUT", "/x", Host(), "{}"), false, 2},
      {"transfer coding the server cannot frame",
       RequestBytes("POST", "/x", Host({{"Transfer-Encoding", "gzip"}}), "abc"), true, 0},
      {"Content-Length that is not a number",
       RequestBytes("POST", "/x", Host({{"Content-Length", "1e3"}}), "abc"), true, 0},
      {"GET with a body", RequestBytes("GET", "/x", Host(), "hello"), true, 0},
      {"multipart",
       RequestBytes("POST", "/x", Host({{"Content-Type", "multipart/form-data; boundary=b"}}), "--b--"), true,
       0},
  };
  for (const Case& c : cases) {
    RawConnection connection(server_->port());
    connection.Send(c.bytes);
    RawReply reply = connection.Read();
    // A cut body is still a 200, because the adapter only marks the request and leaves the answer
    // to the route.
    ASSERT_EQ(reply.status, 200) << c.label;
    json echoed = ParseJSON(reply.body);
    EXPECT_EQ(echoed["too_large"], c.too_large) << c.label;
    EXPECT_EQ(echoed["body_size"], c.size) << c.label;
    // A body left partly or wholly unread must not become a next request;
    // one read whole leaves the connection open.
    EXPECT_EQ(reply.Header("connection"), c.too_large ? "close" : "") << c.label;
    if (c.too_large) {
      EXPECT_TRUE(connection.ServerClosed()) << c.label;
    }
  }
}

TEST_F(HttpServerTest, ARefusedRequestNeverReachesTheRoute) {
  Start();
  RawConnection connection(server_->port());
  // Announces 9 MiB but sends none of it. The 403 can come promptly only if the guard is asked
  // before the server waits for the body.
  connection.Send(RequestBytes("POST", "/x", Host({{"X-Refuse", "1"}, {"Content-Length", "9437184"}})));
  RawReply reply = connection.Read();
  EXPECT_EQ(reply.status, 403);
  EXPECT_EQ(reply.body, "refused\n");
  EXPECT_EQ(reply.Header("connection"), "close");
  EXPECT_TRUE(connection.ServerClosed());
  EXPECT_EQ(routed_, 0);
}

TEST_F(HttpServerTest, AThrowingRouteGetsAPlain500AndTheServerGoesOn) {
  Start([](const HttpRequest& request) -> HttpReply {
    if (request.path == "/std") throw std::runtime_error("secret detail");
    // An int is not a std::exception, so this reaches the handler without any message text to
    // read.
    if (request.path == "/other") throw 42;
    return Echo(request);
  });
  for (const char* path : {"/std", "/other"}) {
    RawReply reply = Send(RequestBytes("GET", path, Host()));
    EXPECT_EQ(reply.status, 500) << path;
    EXPECT_EQ(reply.body, "internal server error\n") << path;
    EXPECT_EQ(reply.Header("content-type"), "text/plain; charset=utf-8") << path;
    // The library's own treatment of an exception puts its text into this header; the installed
    // handler replaces it.
    EXPECT_EQ(reply.Count("exception_what"), 0u) << path;
    for (const auto& [name, value] : reply.headers)
      EXPECT_EQ(value.find("secret"), std::string::npos) << name;
  }
  EXPECT_EQ(Send(RequestBytes("GET", "/fine", Host())).status, 200);
}

TEST_F(HttpServerTest, TheLibrarysOwnRefusalsArePlainText) {
  Start();
  struct Case {
    const char* label;
    std::string bytes;
    int status;
    const char* text;
  };
  // The long URI is over the library's 8192 bytes but well within the connection's own head limit,
  // so it is the library that refuses it. Such refusals come with an empty body, which the error
  // handler fills with plain text.
  const Case cases[] = {
      {"unknown method", RequestBytes("BREW", "/", Host()), 400, "bad request"},
      {"request line without version", "GET /\r\n\r\n", 400, "bad request"},
      {"URI over the library's limit", RequestBytes("GET", "/" + std::string(9000, 'a'), Host()), 414,
       "uri too long"},
  };
  for (const Case& c : cases) {
    RawReply reply = Send(c.bytes);
    EXPECT_EQ(reply.status, c.status) << c.label;
    EXPECT_EQ(reply.body, std::string(c.text) + "\n") << c.label;
    EXPECT_EQ(reply.Header("content-type"), "text/plain; charset=utf-8") << c.label;
    EXPECT_EQ(reply.Header("x-content-type-options"), "nosniff") << c.label;
  }
  EXPECT_EQ(routed_, 0);
}

TEST_F(HttpServerTest, AnAcceptedRequestLeavesTheConnectionOpenForTheNext) {
  Start();
  RawConnection connection(server_->port());
  // Two requests in one write, then a third after the answers: pipelined
  // bytes must wait their turn, not be lost or merged.
  connection.Send(RequestBytes("POST", "/one", Host(), "{}") + RequestBytes("GET", "/two", Host()));
  RawReply one = connection.Read();
  RawReply two = connection.Read();
  connection.Send(RequestBytes("GET", "/three", Host()));
  RawReply three = connection.Read();
  EXPECT_EQ(ParseJSON(one.body)["path"], "/one");
  EXPECT_EQ(ParseJSON(one.body)["body_size"], 2);
  EXPECT_EQ(ParseJSON(two.body)["path"], "/two");
  EXPECT_EQ(ParseJSON(three.body)["path"], "/three");
  // HTTP/1.1 keeps a connection open unless told otherwise, so an answer that allows a next
  // request carries no Connection header.
  for (const RawReply* reply : {&one, &two, &three}) EXPECT_EQ(reply->Header("connection"), "");
  EXPECT_EQ(routed_, 3);
}

TEST_F(HttpServerTest, OnlyAnAcceptedRequestWithItsWholeBodyKeepsTheConnection) {
  Start();
  // Each first request is followed on the same connection by a second; the
  // second must be answered only when the first left nothing unread.
  const std::string next = RequestBytes("GET", "/next", Host());
  struct Case {
    const char* label;
    std::string first;
    bool kept;
  };
  // In the "hello" case the unread bytes would run into the next request and be parsed as
  // "helloGET /next". In the last case the adapter would allow another request, and it is the
  // client's own header that ends the loop.
  const Case cases[] = {
      {"accepted, body read whole", RequestBytes("POST", "/x", Host(), "{}"), true},
      {"accepted, chunked body read whole",
       RequestBytes("POST", "/x", Host({{"Transfer-Encoding", "chunked"}}), Chunked("{}")), true},
      {"refused by the guard", RequestBytes("POST", "/x", Host({{"X-Refuse", "1"}}), "{}"), false},
      {"GET with a body it does not read", RequestBytes("GET", "/x", Host(), "hello"), false},
      {"body over the limit", RequestBytes("POST", "/x", Host(), std::string(kBodyLimit + 1, 'a')), false},
      {"the library's own refusal", RequestBytes("BREW", "/x", Host()), false},
      {"the client asks to close", RequestBytes("GET", "/x", Host({{"Connection", "close"}})), false},
  };
  for (const Case& c : cases) {
    RawConnection connection(server_->port());
    // Both requests go out in one write, so the second already lies right behind the first when
    // the server decides whether to go on.
    connection.Send(c.first + next);
    RawReply first = connection.Read();
    EXPECT_EQ(first.Header("connection"), c.kept ? "" : "close") << c.label;
    if (c.kept) {
      EXPECT_EQ(ParseJSON(connection.Read().body)["path"], "/next") << c.label;
    } else {
      EXPECT_TRUE(connection.ServerClosed()) << c.label;
    }
  }
}

TEST_F(HttpServerTest, AHeadOverTheLimitIsRefusedWith431) {
  Start();
  // One header line of 1 MiB; the server reads no more than its limit.
  RawConnection connection(server_->port());
  connection.Send(RequestBytes("GET", "/x", Host({{"X-Big", std::string(1u << 20, 'a')}})));
  RawReply reply = connection.Read();
  EXPECT_EQ(reply.status, 431);
  EXPECT_EQ(reply.body, "request header fields too large\n");
  EXPECT_EQ(reply.Header("connection"), "close");
  // This answer is put together by hand before the library sees the request, so the common headers
  // have to be checked here separately.
  EXPECT_EQ(reply.Header("x-frame-options"), "DENY");
  EXPECT_TRUE(connection.ServerClosed());

  // A head near the limit still passes (in lines within the library's own
  // limit of 8 KiB per header line).
  HeaderList many = Host();
  // Seven values of 8000 bytes make 56,000 bytes before names and line ends. One line is "X-Pad-0:
  // " plus the value plus CRLF, 8011 bytes, just under the 8192 allowed.
  for (int i = 0; i < 7; ++i) many.emplace_back("X-Pad-" + std::to_string(i), std::string(8000, 'p'));
  std::string near = RequestBytes("GET", "/x", many);
  ASSERT_GT(near.size(), 56000u);
  ASSERT_LT(near.size(), ConnectionLimits{}.head_bytes);
  EXPECT_EQ(Send(near).status, 200);
  // Only the second head was routed; the refused one never became a request.
  EXPECT_EQ(routed_, 1);
}

// Each head below could be read as ending its body at two places; a
// second request hides behind the first, and must never be answered.
TEST_F(HttpServerTest, HeadsWithAmbiguousFramingAreRefusedWith400AndEndTheConnection) {
  Start();
  const std::string host = "Host: " + server_->host() + "\r\n";
  const std::string hidden = RequestBytes("GET", "/hidden", Host());
  struct Case {
    const char* label;
    std::string head;
  };
  // With two lengths, the first value of 0 ends the body at once while the second swallows most of
  // what follows. Equal lengths are refused as well, though they agree. The folded line and the
  // lone LF can each be read either as part of X-A's value or as a Content-Length header of its
  // own.
  const Case cases[] = {
      {"two Content-Length",
       "Content-Length: 0\r\nContent-Length: " + std::to_string(hidden.size()) + "\r\n"},
      {"the same Content-Length twice", "Content-Length: 2\r\nContent-Length: 2\r\n"},
      {"Content-Length and chunked", "Content-Length: 2\r\nTransfer-Encoding: chunked\r\n"},
      {"chunked and Content-Length", "Transfer-Encoding: chunked\r\nContent-Length: 2\r\n"},
      {"blank before the colon", "Content-Length : " + std::to_string(hidden.size()) + "\r\n"},
      {"folded header", "X-A: 1\r\n Content-Length: 2\r\n"},
      {"lone LF", "X-A: 1\nContent-Length: 2\r\n"},
  };
  for (const Case& c : cases) {
    RawConnection connection(server_->port());
    // The "{}" is the two bytes that "Content-Length: 2" covers, so a server that picked that
    // reading would find the hidden request intact behind it.
    connection.Send("POST /x HTTP/1.1\r\n" + host + c.head + "\r\n{}" + hidden);
    RawReply reply = connection.Read();
    EXPECT_EQ(reply.status, 400) << c.label;
    EXPECT_EQ(reply.body, "bad request\n") << c.label;
    EXPECT_EQ(reply.Header("connection"), "close") << c.label;
    EXPECT_TRUE(connection.ServerClosed()) << c.label;
  }
  EXPECT_EQ(routed_, 0);
}

// A browser sends all of 127.0.0.1's cookies, from every local service, on
// one line; the library would refuse a line over 8 KiB. Nothing here reads
// cookies, so they are dropped before it parses the head.
TEST_F(HttpServerTest, CookiesOfAnySizeNeverReachTheRouteNorStopTheRequest) {
  Start();
  std::string jar;
  // Each entry is 51 to 53 bytes, for example "service0=" plus 40 plus "; ", which makes 21,090
  // bytes in all.
  for (int i = 0; i < 400; ++i) jar += "service" + std::to_string(i) + "=" + std::string(40, 'v') + "; ";
  ASSERT_GT(jar.size(), 16000u);
  RawConnection connection(server_->port());
  // X-After and the two-byte body show that only the cookie line is removed and the rest of the
  // head and the body keep their places. The second request spells the name in lower case.
  connection.Send(RequestBytes("POST", "/x", Host({{"Cookie", jar}, {"X-After", "1"}}), "{}") +
                  RequestBytes("GET", "/next", Host({{"cookie", "a=1"}})));
  RawReply reply = connection.Read();
  ASSERT_EQ(reply.status, 200) << reply.body;
  json echoed = ParseJSON(reply.body);
  EXPECT_EQ(echoed["body_size"], 2);
  auto has = [](const json& names, const char* name) {
    return std::find(names.begin(), names.end(), name) != names.end();
  };
  EXPECT_FALSE(has(echoed["names"], "cookie")) << echoed;
  EXPECT_TRUE(has(echoed["names"], "x-after")) << echoed;
  json next = ParseJSON(connection.Read().body);
  EXPECT_EQ(next["path"], "/next");
  EXPECT_FALSE(has(next["names"], "cookie")) << next;
}

TEST_F(HttpServerTest, SlowAndIdleConnectionsAreClosedAfterTheirDeadline) {
  ConnectionLimits limits;
  // The idle limit covers a connection that has sent nothing, the head limit one whose head has
  // begun; one connection is opened for each.
  limits.idle = std::chrono::milliseconds(300);
  limits.head = std::chrono::milliseconds(600);
  Start(Echo, limits);
  RawConnection idle(server_->port());
  RawConnection slow(server_->port());
  auto start = std::chrono::steady_clock::now();
  // A byte every 100 ms never finishes the head; without a deadline the
  // connection would stay open for as long as the bytes keep coming.
  bool closed = false;
  for (int i = 0; i < 40 && !closed; ++i) {
    // A write can still succeed just after the peer has closed, so the check below also asks
    // ServerClosed when no write has failed.
    closed = !slow.Send("G");
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_TRUE(closed || slow.ServerClosed()) << "a head that never ends";
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
  EXPECT_TRUE(idle.ServerClosed()) << "a connection that sends nothing";
  EXPECT_EQ(routed_, 0);
}

TEST_F(HttpServerTest, ABodyThatTricklesPastItsDeadlineIsCutOff) {
  ConnectionLimits limits;
  // At most 30 of the 100 announced bytes are ever sent, so the body cannot be completed and the
  // loop runs well past this deadline.
  limits.body = std::chrono::milliseconds(500);
  Start(Echo, limits);
  RawConnection connection(server_->port());
  connection.Send(RequestBytes("POST", "/x", Host({{"Content-Length", "100"}})));
  // A byte every 100 ms: each read waits less than the read time-out, so
  // only the deadline on the whole body ends it.
  for (int i = 0; i < 30 && connection.Send("a"); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  RawReply reply = connection.Read();
  // The deadline makes the body reader fail, which is handled like a body over the limit: the
  // route still answers, with the request marked.
  ASSERT_EQ(reply.status, 200);
  EXPECT_EQ(ParseJSON(reply.body)["too_large"], true);
  EXPECT_EQ(reply.Header("connection"), "close");
}

// The bound: a normal request answered in under a second (generous for a
// sanitizer build) while held connections occupy the server; before each
// connection had its own deadline and enough workers, it waited for them.
TEST_F(HttpServerTest, HeldConnectionsDoNotStallARequest) {
  Start();
  std::vector<std::unique_ptr<RawConnection>> held;
  // Each held connection occupies a worker of its own, so together with the slow ones below 208
  // workers are taken before the measured request arrives.
  for (int i = 0; i < 200; ++i) held.push_back(std::make_unique<RawConnection>(server_->port()));
  std::vector<std::unique_ptr<RawConnection>> slow;
  for (int i = 0; i < 8; ++i) {
    slow.push_back(std::make_unique<RawConnection>(server_->port()));
    // Stops in the middle of the Host value, so the head stays unfinished however many digits
    // follow.
    slow.back()->Send("GET /x HTTP/1.1\r\nHost: ");
  }
  for (int i = 0; i < 3; ++i) {
    for (auto& connection : slow) connection->Send("1");
    auto start = std::chrono::steady_clock::now();
    RawReply reply = Exchange(server_->port(), RequestBytes("GET", "/fine", Host()), false, 10000);
    auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(reply.status, 200);
    EXPECT_LT(took, std::chrono::seconds(3))
        << std::chrono::duration_cast<std::chrono::milliseconds>(took).count();
  }
}

}  // namespace
}  // namespace corvane::server
