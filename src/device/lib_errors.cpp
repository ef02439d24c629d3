#include "device/lib_errors.h"

#include <libimobiledevice/libimobiledevice.h>
#include <libimobiledevice/lockdown.h>
#include <libimobiledevice/service.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace corvane::device {

namespace {

std::string WithCode(std::string text, int code) {
  text.append(" (code ").append(std::to_string(code)).append(")");
  return text;
}

// What the lockdown code says, in words the user-facing wording recognises.
std::string LockdownReason(int code) {
  switch (code) {
    case LOCKDOWN_E_PASSWORD_PROTECTED:
      return "the iPhone is locked with a passcode";
    case LOCKDOWN_E_PAIRING_FAILED:
    case LOCKDOWN_E_USER_DENIED_PAIRING:
    case LOCKDOWN_E_PAIRING_DIALOG_RESPONSE_PENDING:
    case LOCKDOWN_E_MISSING_HOST_ID:
    case LOCKDOWN_E_INVALID_HOST_ID:
    case LOCKDOWN_E_MISSING_PAIR_RECORD:
    case LOCKDOWN_E_SAVE_PAIR_RECORD_FAILED:
    case LOCKDOWN_E_INVALID_PAIR_RECORD:
    case LOCKDOWN_E_PAIRING_PROHIBITED_OVER_THIS_CONNECTION:
    case LOCKDOWN_E_INVALID_CONF:
      return "the iPhone is not paired with this computer";
    case LOCKDOWN_E_RECEIVE_TIMEOUT:
      return "timeout waiting for lockdown to answer";
    case LOCKDOWN_E_MUX_ERROR:
      return "the connection through usbmuxd to lockdown failed";
    case LOCKDOWN_E_SSL_ERROR:
      return "the TLS session with lockdown failed";
    case LOCKDOWN_E_INVALID_SERVICE:
    case LOCKDOWN_E_MISSING_SERVICE:
    case LOCKDOWN_E_SERVICE_PROHIBITED:
      return "lockdown refused the service";
  }
  return "lockdown answered with an error";
}

}  // namespace

Error DeviceNotFound(std::string_view udid) {
  std::string text = "device not found: no attached iPhone has UDID ";
  text.append(udid);
  return Error(std::move(text));
}

Error UsbmuxListError(int negative_errno) {
  // The library returns -1, not an errno, when it cannot read the daemon's
  // answer (for example an entry with a connection type it does not know).
  if (negative_errno == -1) return Error("usbmuxd: could not read the device list from the daemon");
  std::string text = "usbmuxd could not be reached to list devices: ";
  text.append(std::strerror(std::abs(negative_errno)));
  return Error(std::move(text));
}

Error DeviceOpenError(int idevice_error, std::string_view udid) {
  if (idevice_error == IDEVICE_E_NO_DEVICE) return DeviceNotFound(udid);
  return Error(WithCode("usbmuxd could not open the device", idevice_error));
}

Error LockdownError(int lockdown_error, std::string_view doing) {
  std::string text = "lockdown: could not ";
  text.append(doing).append(": ").append(LockdownReason(lockdown_error));
  return Error(WithCode(std::move(text), lockdown_error));
}

Error ServiceError(int service_error, std::string_view doing) {
  std::string text = "could not ";
  text.append(doing).append(": ");
  switch (service_error) {
    case SERVICE_E_TIMEOUT: text.append("timeout"); break;
    case SERVICE_E_NOT_ENOUGH_DATA: text.append("eof, the iPhone closed the connection"); break;
    case SERVICE_E_MUX_ERROR: text.append("usbmuxd could not connect to the service"); break;
    case SERVICE_E_SSL_ERROR: text.append("the TLS session failed"); break;
    default: text.append("connection reset or broken pipe"); break;
  }
  return Error(WithCode(std::move(text), service_error));
}

}  // namespace corvane::device
