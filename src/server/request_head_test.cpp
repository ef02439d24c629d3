/*
 * Checks ScreenHead on literal request heads: what it leaves in the buffer when the head is sound,
 * and which heads it turns down. Screen builds a buffer from a head and the bytes behind it, runs
 * the check and hands back the verdict with the buffer. One table lists sound heads with the text
 * expected to remain, the other lists malformed ones, where just the verdict counts.
 */
#include "server/request_head.h"

#include <gtest/gtest.h>

namespace corvane::server {
namespace {

// Stops before the empty line that ends a head, so each case adds its own headers and the closing
// CRLF.
constexpr const char* kLine = "POST /api/edit HTTP/1.1\r\nHost: 127.0.0.1:8123\r\n";

struct Screened {
  HeadVerdict verdict;
  std::string buffer;  // the head as left, then what followed it
};

Screened Screen(std::string head, std::string after = "") {
  std::string buffer = head + after;
  size_t size = head.size();
  HeadVerdict verdict = ScreenHead(buffer, &size);
  // The size is rewritten for a sound head alone; it must then point exactly at the first byte of
  // `after`.
  if (verdict == HeadVerdict::kSound) {
    EXPECT_EQ(buffer.substr(size), after);
  }
  return {verdict, buffer};
}

TEST(RequestHeadTest, CookiesAreDroppedAndEverythingElseKept) {
  struct Case {
    const char* label;
    std::string head;
    std::string left;
  };
  // 20010 bytes with its name and CRLF.
  const std::string big_cookie = "Cookie: " + std::string(20000, 'c') + "\r\n";
  const Case cases[] = {
      {"no headers", "GET / HTTP/1.1\r\n\r\n", "GET / HTTP/1.1\r\n\r\n"},
      {"no cookie", std::string(kLine) + "Content-Length: 2\r\n\r\n",
       std::string(kLine) + "Content-Length: 2\r\n\r\n"},
      {"one cookie", std::string(kLine) + "Cookie: a=1\r\nAccept: */*\r\n\r\n",
       std::string(kLine) + "Accept: */*\r\n\r\n"},
      {"any case, several, one over the library's line limit",
       std::string(kLine) + "COOKIE: a=1\r\n" + big_cookie + "cookie:b\r\n\r\n", std::string(kLine) + "\r\n"},
      {"a name that only starts like it", std::string(kLine) + "Cookies: a\r\nCookie2: b\r\n\r\n",
       std::string(kLine) + "Cookies: a\r\nCookie2: b\r\n\r\n"},
      {"Transfer-Encoding alone", std::string(kLine) + "Transfer-Encoding: chunked\r\n\r\n",
       std::string(kLine) + "Transfer-Encoding: chunked\r\n\r\n"},
  };
  for (const Case& c : cases) {
    // The head is followed by a two-byte body and a second request, neither of which may be
    // touched or screened.
    Screened s = Screen(c.head, "{}GET / HTTP/1.1\r\n\r\n");
    ASSERT_EQ(s.verdict, HeadVerdict::kSound) << c.label;
    EXPECT_EQ(s.buffer, c.left + "{}GET / HTTP/1.1\r\n\r\n") << c.label;
  }
}

TEST(RequestHeadTest, HeadsTwoParsersCouldReadTwoWaysAreMalformed) {
  struct Case {
    const char* label;
    std::string headers;
  };
  const Case cases[] = {
      {"two Content-Length", "Content-Length: 2\r\nContent-Length: 40\r\n"},
      {"two equal Content-Length", "Content-Length: 2\r\ncontent-length: 2\r\n"},
      {"Content-Length and Transfer-Encoding", "Content-Length: 2\r\nTransfer-Encoding: chunked\r\n"},
      {"Transfer-Encoding first", "transfer-encoding: chunked\r\nContent-Length: 2\r\n"},
      {"blank before the colon", "Content-Length : 2\r\n"},
      {"tab before the colon", "Content-Length\t: 2\r\n"},
      {"folded line", "Accept: a\r\n  Content-Length: 2\r\n"},
      {"lone LF inside a line", "Accept: a\nContent-Length: 2\r\n"},
      {"lone CR inside a line", "Accept: a\rContent-Length: 2\r\n"},
      {"no colon", "Content-Length 2\r\n"},
      {"empty name", ": 2\r\n"},
  };
  // Equal lengths are refused too, because the headers are counted and their values are not
  // compared.
  for (const Case& c : cases) {
    EXPECT_EQ(Screen(std::string(kLine) + c.headers + "\r\n").verdict, HeadVerdict::kMalformed) << c.label;
  }
  // The search for a lone CR or LF comes before the request line is copied unparsed, so that line
  // is covered as well.
  EXPECT_EQ(Screen("GET /\n HTTP/1.1\r\n\r\n").verdict, HeadVerdict::kMalformed) << "request line";
}

}  // namespace
}  // namespace corvane::server
