// The services lockdown starts: SpringBoard (the Home Screen) and the
// installation proxy (installed apps), each on a connection that the
// daemon has turned into a pipe to the service's port.
//
// Both count every request against -drop-after and delay every reply by
// -slow. Thread-safe: each connection runs on its own thread; only
// PhoneState is shared.
#pragma once

#include <functional>

#include "simphone/node.h"
#include "simphone/state.h"

namespace corvane::simphone {

// Answers SpringBoard requests on `fd` until the client closes it or a
// stop is requested.
void ServeSpringBoard(int fd, PhoneState& state);

// Answers installation-proxy requests on `fd` likewise.
void ServeInstallationProxy(int fd, PhoneState& state);

// The request loop both share: reads one request at a time, closes the
// connection without a reply when -drop-after says so, waits -slow, and
// hands the request to `answer`, which replies and returns false to end
// the connection.
void ServeRequests(int fd, PhoneState& state, const std::function<bool(plist_t request)>& answer);

}  // namespace corvane::simphone
