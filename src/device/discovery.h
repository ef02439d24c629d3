// Choosing the phone to talk to and reading who it is.
//
// Errors are the device layer's: the no-iPhone sentence (with the
// "no device found" sentinel as its cause) when nothing is attached, and
// the technical errors of lib_errors.h otherwise, unchanged, so the
// user-facing wording still finds their words. Safe from any thread.
#pragma once

#include <string_view>
#include <vector>

#include "base/error.h"
#include "device/info.h"
#include "device/usbmux.h"

namespace corvane::device {

inline constexpr std::string_view kNoIPhoneSentence =
    "No iPhone was found. Connect your iPhone with a cable, unlock it, and tap Trust if it asks.";

// With a UDID: that entry, or the "not found" error. Without: the first
// entry not reached over the network, else the first entry; no entries at
// all is the no-iPhone sentence.
Result<Entry> Connect(std::string_view udid);

// The phone's name, iOS version, UDID and model from lockdown, and the
// entry's connection type ("unknown" when empty). On failure no record,
// just the component's error.
Result<Info> GetInfo(const Entry& entry);

// One record per listed device, in the daemon's order; a phone whose
// values cannot be read is listed as "iPhone" with only its UDID. Fails
// only when the list itself cannot be had.
Result<std::vector<Info>> List();

}  // namespace corvane::device
