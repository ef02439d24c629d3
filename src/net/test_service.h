// Test helper: a small HTTP service on 127.0.0.1 that stands in for the
// App Store lookup, the update service and the planners. It answers one
// connection at a time with what the test's handler says (status, body,
// an optional delay that a stopping service cuts short) and records every
// request it saw. Reads are bounded in time and size, and the accept loop
// wakes every 50 ms to notice a stop, so no test can hang on it.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace corvane::net::testing {

struct Seen {
  std::string method;
  std::string target;  // path and query, as sent
  std::string user_agent;
  std::chrono::steady_clock::time_point at;  // when the request arrived
  std::vector<std::string> headers;  // every header line, as sent
  std::string body;                  // Content-Length bytes of it

  // The value of header `name` (given in lower case), or empty.
  std::string Header(const std::string& name) const {
    for (const std::string& line : headers) {
      size_t colon = line.find(':');
      if (colon == std::string::npos) continue;
      std::string key = line.substr(0, colon);
      for (char& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      if (key == name) return line.substr(line.find_first_not_of(' ', colon + 1));
    }
    return "";
  }
};

struct Answer {
  int status = 200;
  std::string body;
  std::chrono::milliseconds delay{0};
};

// The value of `key` in the query of `target`, percent-decoded ("+" stays
// a plus, as the lookup service reads it).
inline std::string QueryValue(const std::string& target, const std::string& key) {
  size_t q = target.find('?');
  if (q == std::string::npos) return "";
  std::string query = target.substr(q + 1);
  size_t at = 0;
  while (at <= query.size()) {
    size_t end = query.find('&', at);
    if (end == std::string::npos) end = query.size();
    std::string pair = query.substr(at, end - at);
    if (pair.starts_with(key + "=")) {
      std::string raw = pair.substr(key.size() + 1), out;
      for (size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] == '%' && i + 2 < raw.size()) {
          out.push_back(static_cast<char>(std::stoi(raw.substr(i + 1, 2), nullptr, 16)));
          i += 2;
        } else {
          out.push_back(raw[i]);
        }
      }
      return out;
    }
    at = end + 1;
  }
  return "";
}

// The comma-separated parts of `text`.
inline std::vector<std::string> SplitCommas(const std::string& text) {
  std::vector<std::string> parts;
  size_t at = 0;
  for (;;) {
    size_t end = text.find(',', at);
    parts.push_back(text.substr(at, end == std::string::npos ? std::string::npos : end - at));
    if (end == std::string::npos) return parts;
    at = end + 1;
  }
}

class FakeService {
 public:
  using Handler = std::function<Answer(const Seen&)>;

  explicit FakeService(Handler handler) : handler_(std::move(handler)) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd_, 16) != 0) return;
    socklen_t len = sizeof addr;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] { Loop(); });
  }
  ~FakeService() {
    {
      std::lock_guard lock(mu_);
      stop_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
    ::close(fd_);
  }
  FakeService(const FakeService&) = delete;
  FakeService& operator=(const FakeService&) = delete;

  // "http://127.0.0.1:PORT"
  std::string Base() const { return "http://127.0.0.1:" + std::to_string(port_); }
  int port() const { return port_; }
  std::vector<Seen> Requests() const {
    std::lock_guard lock(mu_);
    return seen_;
  }
  void SetHandler(Handler handler) {
    std::lock_guard lock(mu_);
    handler_ = std::move(handler);
  }

 private:
  void Loop() {
    for (;;) {
      {
        std::lock_guard lock(mu_);
        if (stop_) return;
      }
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0) continue;
      int client = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) continue;
      Serve(client);
      ::close(client);
    }
  }

  void Serve(int client) {
    timeval tv{2, 0};
    ::setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    std::string head;
    char chunk[4096];
    while (head.find("\r\n\r\n") == std::string::npos && head.size() < (64u << 10)) {
      ssize_t n = ::recv(client, chunk, sizeof chunk, 0);
      if (n <= 0) return;
      head.append(chunk, static_cast<size_t>(n));
    }
    Seen seen;
    seen.at = std::chrono::steady_clock::now();
    size_t sp1 = head.find(' '), sp2 = head.find(' ', sp1 + 1);
    if (sp1 == std::string::npos || sp2 == std::string::npos) return;
    seen.method = head.substr(0, sp1);
    seen.target = head.substr(sp1 + 1, sp2 - sp1 - 1);
    const size_t head_end = head.find("\r\n\r\n");
    size_t length = 0;
    for (size_t at = head.find("\r\n"); at != std::string::npos && at < head_end;) {
      size_t end = head.find("\r\n", at + 2);
      std::string line = head.substr(at + 2, end - at - 2);
      std::string lower = line;
      for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      if (lower.starts_with("user-agent: ")) seen.user_agent = line.substr(12);
      if (lower.starts_with("content-length: ")) length = std::min<size_t>(std::stoul("0" + line.substr(16)), 8u << 20);
      if (lower == "expect: 100-continue") ::send(client, "HTTP/1.1 100 Continue\r\n\r\n", 25, MSG_NOSIGNAL);
      seen.headers.push_back(line);
      at = end;
    }
    seen.body = head.substr(head_end + 4);
    while (seen.body.size() < length) {
      ssize_t n = ::recv(client, chunk, sizeof chunk, 0);
      if (n <= 0) break;
      seen.body.append(chunk, static_cast<size_t>(n));
    }
    Handler handler;
    {
      std::lock_guard lock(mu_);
      seen_.push_back(seen);
      handler = handler_;
    }
    Answer answer = handler(seen);
    if (answer.delay.count() > 0) {
      std::unique_lock lock(mu_);
      if (wake_.wait_for(lock, answer.delay, [this] { return stop_; })) return;
    }
    std::string out = "HTTP/1.1 " + std::to_string(answer.status) + " X\r\nContent-Type: application/json\r\n" +
                      "Content-Length: " + std::to_string(answer.body.size()) + "\r\nConnection: close\r\n\r\n" +
                      answer.body;
    ::send(client, out.data(), out.size(), MSG_NOSIGNAL);
  }

  int fd_ = -1;
  int port_ = 0;
  mutable std::mutex mu_;
  std::condition_variable wake_;
  bool stop_ = false;
  Handler handler_;
  std::vector<Seen> seen_;
  std::thread thread_;
};

}  // namespace corvane::net::testing
