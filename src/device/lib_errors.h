// Technical errors for the device library's failure codes.
//
// Each text names what failed and the code behind it, and carries the
// plain words the user-facing wording looks for: "not found" for a missing
// device, "pair" for pairing problems, "passcode" for a locked phone,
// "usbmuxd"/"connection refused" when the daemon cannot be reached,
// "timeout"/"eof"/"connection reset" when a connection breaks. The codes are
// passed as plain integers so callers outside this folder's .cpp files need
// none of the library's headers. Pure functions.
#pragma once

#include <string_view>

#include "base/error.h"

namespace corvane::device {

// A UDID that no listed entry has.
Error DeviceNotFound(std::string_view udid);
// usbmuxd_get_device_list's negative errno.
Error UsbmuxListError(int negative_errno);
// An idevice_error_t from opening a device handle.
Error DeviceOpenError(int idevice_error, std::string_view udid);
// A lockdownd_error_t; `doing` says what was attempted ("start a session").
Error LockdownError(int lockdown_error, std::string_view doing);
// A service_error_t from starting, sending or receiving.
Error ServiceError(int service_error, std::string_view doing);

}  // namespace corvane::device
