// The usbmux daemon side: the device list, pair records and Connect, which
// turns the client's socket into a pipe to a port on the phone.
//
// Thread-safe: each connection runs on its own thread; the device list is
// fixed at start-up and only PhoneState is shared.
#pragma once

#include <vector>

#include "simphone/options.h"
#include "simphone/state.h"

namespace corvane::simphone {

// Answers daemon requests on an accepted connection `fd` until the client
// closes it or a stop is requested; after a successful Connect the same
// connection serves the phone's port instead. Does not close `fd`.
// `devices` are the listed entries in order; DeviceID is position + 1.
void ServeDaemon(int fd, PhoneState& state, const std::vector<DeviceEntry>& devices);

}  // namespace corvane::simphone
