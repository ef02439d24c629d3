// Bytes on the simulated phone's sockets: the usbmux daemon's framing
// (a 16-byte little-endian header, then an XML property list) and the
// phone's own framing for lockdown and services (a 4-byte big-endian
// length, then a property list).
//
// Every wait is a poll in short slices that also watches the process-wide
// stop request, so no connection holds up shutdown. Reads fail with "eof"
// when the peer closes and with "stopping" once a stop was requested.
//
// Thread-safe: the functions share only the stop flag.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/error.h"
#include "simphone/node.h"

namespace corvane::simphone {

// The stop request, set from a signal handler (async-signal-safe).
void RequestStop();
bool Stopping();

// Sleeps `ms` milliseconds, returning early once a stop was requested.
void SleepUnlessStopping(int ms);

// Reads exactly `n` bytes, waiting as long as it takes.
Result<std::string> ReadExact(int fd, size_t n);
// Writes all of `bytes` in as few sends as the kernel allows.
Result<void> WriteAll(int fd, std::string_view bytes);

// One usbmux message: the tag to echo and the decoded property list.
// Replies are XML, the only form the client library reads there.
struct MuxMessage {
  uint32_t tag = 0;
  Plist body;
};
Result<MuxMessage> ReadMuxMessage(int fd);
Result<void> WriteMuxMessage(int fd, uint32_t tag, plist_t body);

// One lockdown or service message, in either form. The reply goes out in
// `form` and in a single send, length and body together, as the client
// reads the length in one recv.
Result<Plist> ReadFrame(int fd);
Result<void> WriteFrame(int fd, plist_t body, Form form);
// A frame with length 0 and no body.
Result<void> WriteEmptyFrame(int fd);

}  // namespace corvane::simphone
