// Helpers for the server's tests: raw HTTP exchanges over loopback, for
// requests a client library would normalise (a foreign Host, duplicate
// headers, chunked or unframed bodies, Expect: 100-continue), and a
// thread that serves an HttpServer until the test ends.
//
// Every socket talks to 127.0.0.1 only, and every read is bounded by a
// receive time-out and a byte cap, so a server that misbehaves fails the
// test instead of hanging it.
#pragma once

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cctype>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "server/http_server.h"

namespace corvane::server::testing {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

inline std::string LowerCase(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// One parsed answer.
struct RawReply {
  int status = 0;
  std::multimap<std::string, std::string> headers;  // names lower-cased
  std::string body;

  std::string Header(const std::string& name) const {
    auto it = headers.find(name);
    return it == headers.end() ? "" : it->second;
  }
  size_t Count(const std::string& name) const { return headers.count(name); }
};

// A client connection to 127.0.0.1:port.
class RawConnection {
 public:
  explicit RawConnection(int port, int timeout_ms = 5000) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    timeval tv{timeout_ms / 1000, (timeout_ms % 1000) * 1000};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    EXPECT_TRUE(connected_) << "connect to port " << port;
  }
  ~RawConnection() {
    if (fd_ >= 0) ::close(fd_);
  }
  RawConnection(const RawConnection&) = delete;
  RawConnection& operator=(const RawConnection&) = delete;

  // Sends all of `bytes`; false when the server stopped taking them (it
  // may close a connection whose body it will not read).
  bool Send(std::string_view bytes) {
    while (!bytes.empty()) {
      ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (n <= 0) return false;
      bytes.remove_prefix(static_cast<size_t>(n));
    }
    return true;
  }

  // Reads one answer: the head, then Content-Length bytes of body (none
  // for a HEAD request or a 1xx answer).
  RawReply Read(bool head_request = false) {
    RawReply reply;
    size_t end = 0;
    while ((end = buffer_.find("\r\n\r\n")) == std::string::npos) {
      if (!Fill()) return reply;
    }
    ParseHead(buffer_.substr(0, end), &reply);
    buffer_.erase(0, end + 4);
    size_t length = 0;
    if (!head_request && reply.status >= 200) length = std::stoul("0" + reply.Header("content-length"));
    while (buffer_.size() < length) {
      if (!Fill()) break;
    }
    reply.body = buffer_.substr(0, length);
    buffer_.erase(0, std::min(length, buffer_.size()));
    return reply;
  }

  // True when the server ends the connection with nothing more to say
  // within a second, well before an idle connection would time out.
  bool ServerClosed() {
    if (!buffer_.empty()) return false;
    timeval tv{1, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    char c;
    ssize_t n = ::recv(fd_, &c, 1, 0);
    if (n == 1) buffer_.push_back(c);
    return n == 0 || (n < 0 && errno == ECONNRESET);
  }

 private:
  bool Fill() {
    constexpr size_t kMaxBuffered = 64u << 20;
    char chunk[64 * 1024];
    if (buffer_.size() > kMaxBuffered) return false;
    ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
    if (n <= 0) return false;
    buffer_.append(chunk, static_cast<size_t>(n));
    return true;
  }

  static void ParseHead(const std::string& head, RawReply* reply) {
    size_t line_end = head.find("\r\n");
    std::string status_line = head.substr(0, line_end);
    if (status_line.starts_with("HTTP/1.1 ") && status_line.size() >= 12) {
      reply->status = std::stoi(status_line.substr(9, 3));
    }
    while (line_end != std::string::npos) {
      size_t start = line_end + 2;
      line_end = head.find("\r\n", start);
      std::string line =
          head.substr(start, line_end == std::string::npos ? std::string::npos : line_end - start);
      size_t colon = line.find(':');
      if (colon == std::string::npos) continue;
      size_t value = line.find_first_not_of(' ', colon + 1);
      reply->headers.emplace(LowerCase(line.substr(0, colon)),
                             value == std::string::npos ? "" : line.substr(value));
    }
  }

  int fd_ = -1;
  bool connected_ = false;
  std::string buffer_;
};

// The bytes of a request: the request line, `headers` in order, then
// Content-Length when `body` is not empty and no framing header was given.
inline std::string RequestBytes(std::string_view method, std::string_view target, const HeaderList& headers,
                                std::string_view body = {}) {
  std::string out = std::string(method) + " " + std::string(target) + " HTTP/1.1\r\n";
  bool framed = false;
  for (const auto& [name, value] : headers) {
    std::string lower = LowerCase(name);
    framed = framed || lower == "content-length" || lower == "transfer-encoding";
    out += name + ": " + value + "\r\n";
  }
  if (!body.empty() && !framed) out += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  out += "\r\n";
  out += body;
  return out;
}

// `body` in chunked framing, in pieces of at most 1 MiB.
inline std::string Chunked(std::string_view body) {
  std::string out;
  constexpr size_t kPiece = 1u << 20;
  for (size_t at = 0; at < body.size(); at += kPiece) {
    std::string_view piece = body.substr(at, kPiece);
    char size[32];
    std::snprintf(size, sizeof size, "%zx\r\n", piece.size());
    out += size;
    out += piece;
    out += "\r\n";
  }
  return out + "0\r\n\r\n";
}

// One request on a fresh connection and its answer.
inline RawReply Exchange(int port, const std::string& bytes, bool head_request = false, int timeout_ms = 5000) {
  RawConnection connection(port, timeout_ms);
  connection.Send(bytes);
  return connection.Read(head_request);
}

// Runs `serve` (a call of server.Serve) on its own thread for the life of
// this object; Stop ends it.
class ServingThread {
 public:
  ServingThread(HttpServer& server, std::function<Result<void>()> serve) : server_(server) {
    thread_ = std::thread([this, serve = std::move(serve)] { served_ = serve().has_value(); });
  }
  ~ServingThread() {
    server_.Stop();
    thread_.join();
    EXPECT_TRUE(served_) << "Serve failed";
  }
  ServingThread(const ServingThread&) = delete;
  ServingThread& operator=(const ServingThread&) = delete;

 private:
  HttpServer& server_;
  bool served_ = false;
  std::thread thread_;
};

}  // namespace corvane::server::testing
