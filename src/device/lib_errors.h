// Technical errors for the device library's failure codes.
//
// Each text names what failed and the code behind it, for diagnosis; the
// error's kind says what the code means (no device, not paired, locked, no
// daemon, a broken connection), and that kind alone decides the sentence
// the user sees. The codes are passed as plain integers so callers outside
// this folder's .cpp files need none of the library's headers. Pure
// functions.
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
// An idevice_error_t from sending or receiving on a raw connection.
Error ConnectionError(int idevice_error, std::string_view doing);

}  // namespace corvane::device
