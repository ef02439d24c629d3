// One accepted client connection of the local server, read and written
// under deadlines, so that no client can hold a worker for long by sending
// slowly, by sending nothing, or by sending without end.
//
// Each request head is read whole before anything parses it: its first
// byte must come within the idle time, its empty line within the head
// deadline after that, and it must fit the head limit. Bytes read past the
// head stay buffered for whoever reads the body, and for the next request
// on the same connection. Each head is screened (request_head.h) before
// the library sees it: its Cookie headers are dropped, and one that could
// be read two ways is refused. Every body read and every answer write waits a
// bounded time, and the whole body must arrive within the body deadline.
//
// The socket is made non-blocking and is owned by the Connection, which
// closes it. Not thread-safe: one worker owns a connection from accept to
// close.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

namespace corvane::server {

struct ConnectionLimits {
  using ms = std::chrono::milliseconds;
  ms idle{2000};                  // for the first byte of each request
  ms head{5000};                  // from that byte to the head's empty line
  size_t head_bytes = 64u << 10;  // request line and headers, empty line included
  ms io{5000};                    // any one body read or answer write
  ms body{30000};                 // the whole body of one request
  ms linger{1000};                // discarding what a client still sends after the last answer
  int max_requests = 100;         // on one connection
};

class Connection {
 public:
  enum class Head {
    kReady,      // a whole head is buffered
    kTooLarge,   // no end of head within the head limit
    kMalformed,  // framing or lines the standard does not allow
    kGone,       // closed by the client, timed out, or the server stops
  };

  // `stop_fd` (or -1) turns readable when the server stops; a connection
  // waiting for a request then gives up at once.
  Connection(int fd, int stop_fd, const ConnectionLimits& limits);
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // Waits for the next request head, dropping what the previous request
  // consumed. On kReady the body deadline starts.
  Head AwaitHead();

  // Up to `size` bytes of the request: buffered ones first, then from the
  // socket. 0 when the client closed, -1 on an error or a deadline.
  ssize_t Read(char* out, size_t size);
  // Whether Read would return without waiting past the read time-out.
  bool Readable();
  // Some of `data` written, waiting at most the write time-out; -1 when
  // the client takes nothing in that time or is gone.
  ssize_t Write(const char* data, size_t size);
  bool WriteAll(std::string_view bytes);

  // Ends the connection after an answer: stops sending, then reads and
  // drops what the client still sends for at most the linger time, so the
  // answer is not lost to a reset caused by bytes left unread.
  void Finish();

  int fd() const { return fd_; }
  const ConnectionLimits& limits() const { return limits_; }

 private:
  using Clock = std::chrono::steady_clock;
  enum class Wait { kReady, kTimeout, kStopped };
  Wait WaitFor(short events, Clock::time_point deadline, bool watch_stop) const;
  // Appends up to `max` bytes from the socket to the buffer; false when
  // the client closed or the socket failed.
  bool Fill(size_t max);
  // Appends the next piece of a body to the buffer, waiting within the
  // read time-out and the body deadline: the bytes appended, 0 when the
  // client closed, -1 on an error or a deadline.
  ssize_t ReceiveBody();

  const int fd_;
  const int stop_fd_;
  const ConnectionLimits limits_;
  std::string buffer_;   // read from the socket, not yet consumed
  size_t consumed_ = 0;  // bytes of buffer_ already handed out
  Clock::time_point body_deadline_;
};

}  // namespace corvane::server
