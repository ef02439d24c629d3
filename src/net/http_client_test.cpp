// The outbound client against a fake service on loopback: what it sends,
// what it refuses to send, and where it stops waiting or reading.

#include "net/http_client.h"

#include <gtest/gtest.h>

#include <chrono>

#include "net/test_service.h"

namespace corvane::net {
namespace {

using namespace std::chrono_literals;
using testing::Answer;
using testing::FakeService;
using testing::Seen;

TEST(CheckAddressTest, OnlyLoopbackMayUsePlainHttp) {
  struct Case {
    const char* url;
    bool ok;
  };
  const Case cases[] = {
      {"http://127.0.0.1:8080/lookup", true},
      {"http://localhost/x", true},
      {"http://LOCALHOST:9/", true},
      {"https://lookup.example.net/", true},
      {"http://lookup.example.net/", false},
      {"http://127.0.0.1.example.net/", false},
      {"http://127.0.0.1@lookup.example.net/", false},
      {"ftp://127.0.0.1/", false},
      {"file:///etc/passwd", false},
      {"127.0.0.1:8080", false},
      {"", false},
      {"http://127.0.0.1/\r\nX-Evil: 1", false},
  };
  for (const Case& c : cases) EXPECT_EQ(CheckAddress(c.url).has_value(), c.ok) << c.url;
}

TEST(QueryEscapeTest, KeepsOnlyUnreservedBytes) {
  EXPECT_EQ(QueryEscape("com.example.App-1_~"), "com.example.App-1_~");
  EXPECT_EQ(QueryEscape("a&b#c d,e+f"), "a%26b%23c%20d%2Ce%2Bf");
  // Two bytes of one UTF-8 letter, each escaped on its own; both are above 0x7F, where a signed
  // char would be negative.
  EXPECT_EQ(QueryEscape("\xC3\xA9"), "%C3%A9");
  EXPECT_EQ(JoinEndpoint("http://127.0.0.1:1//", "/lookup"), "http://127.0.0.1:1/lookup");
}

TEST(CurlClientTest, SendsAndReadsAnyStatus) {
  FakeService service([](const Seen& seen) {
    return seen.target == "/gone" ? Answer{503, "busy"} : Answer{200, "{\"a\":1}"};
  });
  auto client = CurlClient();
  Request request{.url = service.Base() + "/latest?x=1", .user_agent = "Corvane/1.0.2"};
  Result<Reply> reply = client->Send(request);
  ASSERT_TRUE(reply) << reply.error().chain_text();
  EXPECT_EQ(reply->status, 200);
  EXPECT_EQ(reply->body, "{\"a\":1}");
  request.url = service.Base() + "/gone";
  reply = client->Send(request);
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->status, 503);
  // Exactly two, so the 503 was not retried. The assertion also guards the indexing below.
  ASSERT_EQ(service.Requests().size(), 2u);
  EXPECT_EQ(service.Requests()[0].target, "/latest?x=1");
  EXPECT_EQ(service.Requests()[0].user_agent, "Corvane/1.0.2");
}

TEST(CurlClientTest, StopsAtTheTimeOutAndTheSizeCap) {
  FakeService service([](const Seen& seen) {
    if (seen.target == "/slow") return Answer{200, "{}", 3s};
    return Answer{200, std::string(5000, 'x')};
  });
  auto client = CurlClient();
  auto started = std::chrono::steady_clock::now();
  // The service would answer after 3 s. Returning in under 2 s shows that the client's own limit
  // of 300 ms ended the wait.
  Result<Reply> slow = client->Send({.url = service.Base() + "/slow", .timeout = 300ms});
  EXPECT_FALSE(slow);
  EXPECT_LT(std::chrono::steady_clock::now() - started, 2s);
  // The service handles one connection at a time and is still sitting out the 3 s delay, so this
  // request first waits for that, well within the default time-out of 20 s.
  Result<Reply> big = client->Send({.url = service.Base() + "/big", .max_body = 1000});
  ASSERT_FALSE(big);
  EXPECT_EQ(big.error().text(), "the reply was larger than expected");
  // The cap is inclusive: the same 5000 bytes pass when it is exactly 5000.
  EXPECT_TRUE(client->Send({.url = service.Base() + "/big", .max_body = 5000}));
}

TEST(CurlClientTest, RefusesPlainHttpToAnotherHostWithoutSending) {
  // An address reserved for documentation. The exact text checked below comes from CheckParsed,
  // which Send runs before it creates a transfer; a failed connection would read differently.
  Result<Reply> reply = CurlClient()->Send({.url = "http://192.0.2.1:9/lookup"});
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error().text(), "an address on another computer is used only over https");
}

}  // namespace
}  // namespace corvane::net
