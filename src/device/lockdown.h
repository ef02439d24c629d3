// Paired lockdown sessions: reading a phone's values and starting its
// services.
//
// Each call opens its own device handle and lockdown session (the device
// library reads the pair record from the usbmux daemon) and ends it before
// returning. Failures are the technical errors of lib_errors.h, so the
// words for a locked, unpaired, missing or unreachable phone reach the user.
// Safe to call from any thread; calls share nothing.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "device/channel.h"
#include "device/usbmux.h"

namespace corvane::device {

using LockdownValues = std::map<std::string, std::string, std::less<>>;

// The text values under `keys` (domain-less GetValue), read in one session.
// A key the phone does not answer, or answers with a non-text value, fails.
Result<LockdownValues> ReadLockdownValues(const Entry& entry, const std::vector<std::string>& keys);

// Starts the named service and connects to it, switching on TLS when
// lockdown asks for it. The channel owns the connection.
Result<std::unique_ptr<Channel>> StartService(const Entry& entry, std::string_view service);

}  // namespace corvane::device
