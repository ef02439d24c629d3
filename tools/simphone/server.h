// Listening sockets and the thread per connection.
//
// Run blocks until a stop is requested (wire.h), then stops accepting,
// gives open connections a moment to notice, and returns. Listening
// sockets are closed by Run; the unix socket's file is the caller's to
// remove.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "base/error.h"

namespace corvane::simphone {

// A listening unix socket at `path`. A stale socket file there is
// replaced; any other file is left alone and is an error.
Result<int> ListenUnix(const std::string& path);
// A listening TCP socket on `address` (host byte order; loopback):`port`.
Result<int> ListenTCP(uint32_t address, int port);

// A listening socket and what serves each connection it accepts. `serve`
// runs on the connection's own thread and must not close the socket.
struct Listener {
  int fd;
  std::function<void(int connection)> serve;
};

void Run(const std::vector<Listener>& listeners);

}  // namespace corvane::simphone
