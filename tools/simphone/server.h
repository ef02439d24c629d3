// The daemon's listening sockets and the thread per connection.
//
// Run blocks until a stop is requested (wire.h), then stops accepting,
// gives open connections a moment to notice, and returns. Listening
// sockets are closed by Run; the unix socket's file is the caller's to
// remove.
#pragma once

#include <string>
#include <vector>

#include "base/error.h"
#include "simphone/options.h"
#include "simphone/state.h"

namespace corvane::simphone {

// A listening unix socket at `path`. A stale socket file there is
// replaced; any other file is left alone and is an error.
Result<int> ListenUnix(const std::string& path);
// A listening TCP socket on 127.0.0.1:`port`.
Result<int> ListenTCP(int port);

void Run(const std::vector<int>& listeners, PhoneState& state, const std::vector<DeviceEntry>& devices);

}  // namespace corvane::simphone
