#include "server/connection.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "server/request_head.h"

namespace corvane::server {

namespace {

constexpr std::string_view kEndOfHead = "\r\n\r\n";
constexpr size_t kChunk = 16u << 10;

int MillisecondsUntil(std::chrono::steady_clock::time_point deadline) {
  auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  // Rounded up, so a wait never ends just before its deadline and spins.
  return static_cast<int>(std::max<int64_t>(0, left.count() + 1));
}

}  // namespace

Connection::Connection(int fd, int stop_fd, const ConnectionLimits& limits)
    : fd_(fd), stop_fd_(stop_fd), limits_(limits) {
  int flags = ::fcntl(fd_, F_GETFL);
  if (flags >= 0) ::fcntl(fd_, F_SETFL, flags | O_NONBLOCK);
  // An answer leaves in more than one write (head, then body); without
  // this the last piece of a large body waits for the browser's delayed
  // acknowledgement of the first, some 40 ms on every kept-alive request.
  int one = 1;
  (void)::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

Connection::~Connection() { ::close(fd_); }

Connection::Wait Connection::WaitFor(short events, Clock::time_point deadline, bool watch_stop) const {
  pollfd fds[2] = {{fd_, events, 0}, {stop_fd_, POLLIN, 0}};
  nfds_t count = watch_stop && stop_fd_ >= 0 ? 2 : 1;
  for (;;) {
    int n = ::poll(fds, count, MillisecondsUntil(deadline));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Wait::kTimeout;
    if (count == 2 && fds[1].revents != 0) return Wait::kStopped;
    if (n > 0) return Wait::kReady;
    if (Clock::now() >= deadline) return Wait::kTimeout;
  }
}

bool Connection::Fill(size_t max) {
  char chunk[kChunk];
  for (;;) {
    ssize_t n = ::recv(fd_, chunk, std::min(max, sizeof chunk), 0);
    if (n < 0 && errno == EINTR) continue;
    // Woken without data (it can happen after poll): nothing lost, wait again.
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
    if (n <= 0) return false;
    buffer_.append(chunk, static_cast<size_t>(n));
    return true;
  }
}

Connection::Head Connection::AwaitHead() {
  buffer_.erase(0, consumed_);
  consumed_ = 0;
  // The head may end at most this far into the buffer; reading stops a
  // little past it, so a head without end costs no more than the limit.
  const size_t most = limits_.head_bytes;
  const Clock::time_point idle_deadline = Clock::now() + limits_.idle;
  while (buffer_.empty()) {
    if (WaitFor(POLLIN, idle_deadline, true) != Wait::kReady) return Head::kGone;
    if (!Fill(most + kEndOfHead.size())) return Head::kGone;
  }
  const Clock::time_point deadline = Clock::now() + limits_.head;
  size_t searched = 0;
  for (;;) {
    size_t end = buffer_.find(kEndOfHead, searched);
    if (end != std::string::npos) {
      size_t size = end + kEndOfHead.size();
      if (size > most) return Head::kTooLarge;
      if (ScreenHead(buffer_, &size) != HeadVerdict::kSound) return Head::kMalformed;
      body_deadline_ = Clock::now() + limits_.body;
      return Head::kReady;
    }
    if (buffer_.size() >= most) return Head::kTooLarge;
    searched = buffer_.size() < kEndOfHead.size() ? 0 : buffer_.size() - (kEndOfHead.size() - 1);
    // Checked before each wait too: a client that trickles bytes keeps
    // the socket readable and would never let a wait time out.
    if (Clock::now() >= deadline) return Head::kGone;
    if (WaitFor(POLLIN, deadline, true) != Wait::kReady) return Head::kGone;
    if (!Fill(most + kEndOfHead.size() - buffer_.size())) return Head::kGone;
  }
}

ssize_t Connection::Read(char* out, size_t size) {
  if (size == 0) return 0;
  if (consumed_ == buffer_.size()) {
    // Refilled a chunk at a time, since the library asks for small pieces.
    buffer_.clear();
    consumed_ = 0;
    ssize_t got = ReceiveBody();
    if (got <= 0) return got;
  }
  size_t n = std::min(size, buffer_.size() - consumed_);
  std::copy_n(buffer_.data() + consumed_, n, out);
  consumed_ += n;
  return static_cast<ssize_t>(n);
}

ssize_t Connection::ReceiveBody() {
  char chunk[kChunk];
  for (;;) {
    // Before every attempt: a client that trickles bytes always has one
    // ready and would never let a wait run out.
    if (Clock::now() >= body_deadline_) return -1;
    ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
    if (n >= 0) {
      buffer_.append(chunk, static_cast<size_t>(n));
      return n;
    }
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return -1;
    auto deadline = std::min(Clock::now() + limits_.io, body_deadline_);
    if (WaitFor(POLLIN, deadline, false) != Wait::kReady) return -1;
  }
}

bool Connection::Readable() {
  if (consumed_ < buffer_.size()) return true;
  auto deadline = std::min(Clock::now() + limits_.io, body_deadline_);
  return WaitFor(POLLIN, deadline, false) == Wait::kReady;
}

ssize_t Connection::Write(const char* data, size_t size) {
  if (size == 0) return 0;
  const Clock::time_point deadline = Clock::now() + limits_.io;
  for (;;) {
    ssize_t n = ::send(fd_, data, size, MSG_NOSIGNAL);
    if (n >= 0) return n;
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return -1;
    if (WaitFor(POLLOUT, deadline, false) != Wait::kReady) return -1;
  }
}

bool Connection::WriteAll(std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = Write(bytes.data(), bytes.size());
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

void Connection::Finish() {
  ::shutdown(fd_, SHUT_WR);
  const Clock::time_point deadline = Clock::now() + limits_.linger;
  char scratch[kChunk];
  while (WaitFor(POLLIN, deadline, true) == Wait::kReady) {
    ssize_t n = ::recv(fd_, scratch, sizeof scratch, 0);
    if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
    if (n <= 0) break;
  }
}

}  // namespace corvane::server
