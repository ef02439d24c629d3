// The phone's lockdown service on port 62078: identity values, sessions and
// starting services, for one connection that the daemon has turned into a
// pipe to the phone.
//
// Thread-safe: each connection runs on its own thread; only PhoneState is
// shared.
#pragma once

#include "simphone/options.h"
#include "simphone/state.h"

namespace corvane::simphone {

// Answers lockdown requests on `fd` until the client closes it, says
// Goodbye, or a stop is requested. `device` is the entry the client
// connected through: its UDID is the UniqueDeviceID, and a locked entry
// refuses sessions.
void ServeLockdown(int fd, PhoneState& state, const DeviceEntry& device);

}  // namespace corvane::simphone
