// A byte connection to one service on the phone, and the reply timeout.
//
// Channel is the seam between the message codec and the device library:
// the library's service connection implements it, and tests put a fake
// behind it to shape short reads and garbage. A Channel is used by one
// thread at a time; it closes itself when destroyed.
//
// The reply timeout bounds every wait for the phone: no read waits longer.
// It is process-wide (default 10 s) so tests can shorten it; reading and
// setting it are safe from any thread.
#pragma once

#include <chrono>
#include <cstddef>
#include <string_view>

#include "base/error.h"

namespace corvane::device {

class Channel {
 public:
  virtual ~Channel() = default;
  // Sends all of `bytes`; fails when the connection breaks.
  virtual Result<void> Send(std::string_view bytes) = 0;
  // Receives up to `size` bytes, waiting at most `wait` for the first one.
  // Returns how many arrived: 0 when none came in time. The end of the
  // connection and other breaks are errors.
  virtual Result<size_t> Receive(char* buffer, size_t size, std::chrono::milliseconds wait) = 0;
};

void SetReplyTimeout(std::chrono::milliseconds timeout);
std::chrono::milliseconds ReplyTimeout();

}  // namespace corvane::device
