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

// Serves one of the phone's ports (lockdown or a service) on `fd` for
// `device`, until the client closes it or a stop is requested. Reached
// through Connect, or directly for a network entry. Does not close `fd`.
void ServePort(int fd, int port, PhoneState& state, const DeviceEntry& device);

// Whether `port` is one the phone answers on.
bool IsPhonePort(int port);

}  // namespace corvane::simphone
