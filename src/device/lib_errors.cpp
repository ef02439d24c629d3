/*
 * Turns the integer failure codes of the device library into errors that hold a diagnostic text
 * and a kind. Lockdown and service codes each go through a switch that picks a Reason, words plus
 * kind, and the public function then builds "could not", what was attempted, the reason and the
 * code. Raw connection codes are first translated to service codes, so both share one set of
 * words. Codes without a case of their own fall to a general reason after the switch.
 */
#include "device/lib_errors.h"

#include <libimobiledevice/libimobiledevice.h>
#include <libimobiledevice/lockdown.h>
#include <libimobiledevice/service.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace corvane::device {

namespace {

// The number stays in the text because many codes share one reason: ten lockdown codes read as
// "not paired", and only the number tells them apart.
std::string WithCode(std::string text, int code) {
  text.append(" (code ").append(std::to_string(code)).append(")");
  return text;
}

// The text is a bare pointer, which holds because the reasons returned below are string literals
// that live as long as the program.
struct Reason {
  const char* text;
  ErrorKind kind = ErrorKind::kBare;
};

// What the lockdown code says, and what kind of failure that is.
Reason LockdownReason(int code) {
  switch (code) {
    case LOCKDOWN_E_PASSWORD_PROTECTED:
      return {"the iPhone is locked with a passcode", ErrorKind::kLocked};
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
      return {"the iPhone is not paired with this computer", ErrorKind::kNotPaired};
    case LOCKDOWN_E_RECEIVE_TIMEOUT:
      return {"timeout waiting for lockdown to answer", ErrorKind::kInterrupted};
    case LOCKDOWN_E_MUX_ERROR:
      return {"the connection through usbmuxd to lockdown failed", ErrorKind::kNoDaemon};
    // The rest are a conversation with lockdown gone wrong half-way, which
    // trying again after checking the cable and the lock usually mends.
    case LOCKDOWN_E_SSL_ERROR:
      return {"the TLS session with lockdown failed", ErrorKind::kInterrupted};
    case LOCKDOWN_E_INVALID_SERVICE:
    case LOCKDOWN_E_MISSING_SERVICE:
    case LOCKDOWN_E_SERVICE_PROHIBITED:
      return {"lockdown refused the service", ErrorKind::kInterrupted};
  }
  // Codes without a case land here, LOCKDOWN_E_PLIST_ERROR among them, so a code the switch does
  // not know still gives a usable error.
  return {"lockdown answered with an error", ErrorKind::kInterrupted};
}

// What a service connection's code says, and what kind of failure it is.
Reason ServiceReason(int code) {
  switch (code) {
    case SERVICE_E_TIMEOUT: return {"timeout", ErrorKind::kInterrupted};
    case SERVICE_E_NOT_ENOUGH_DATA: return {"eof, the iPhone closed the connection", ErrorKind::kInterrupted};
    case SERVICE_E_MUX_ERROR: return {"usbmuxd could not connect to the service", ErrorKind::kNoDaemon};
    case SERVICE_E_SSL_ERROR: return {"the TLS session failed"};
  }
  // Also the answer for SERVICE_E_UNKNOWN_ERROR, which ConnectionError passes for the codes it
  // does not translate.
  return {"connection reset or broken pipe", ErrorKind::kInterrupted};
}

}  // namespace

Error DeviceNotFound(std::string_view udid) {
  std::string text = "device not found: no attached iPhone has UDID ";
  text.append(udid);
  return Error(std::move(text), ErrorKind::kNoDevice);
}

Error UsbmuxListError(int negative_errno) {
  // The library returns -1, not an errno, when it cannot read the daemon's
  // answer (for example an entry with a connection type it does not know).
  if (negative_errno == -1) {
    return Error("usbmuxd: could not read the device list from the daemon", ErrorKind::kNoDaemon);
  }
  std::string text = "usbmuxd could not be reached to list devices: ";
  // The sign is dropped because strerror takes positive numbers: -ECONNREFUSED becomes
  // ECONNREFUSED. The -1 has to be dealt with before this, or it would read as errno 1, a refused
  // permission.
  text.append(std::strerror(std::abs(negative_errno)));
  return Error(std::move(text), ErrorKind::kNoDaemon);
}

Error DeviceOpenError(int idevice_error, std::string_view udid) {
  // A phone unplugged between listing and opening gives the same error as one that was never
  // listed.
  if (idevice_error == IDEVICE_E_NO_DEVICE) return DeviceNotFound(udid);
  return Error(WithCode("usbmuxd could not open the device", idevice_error), ErrorKind::kNoDaemon);
}

Error LockdownError(int lockdown_error, std::string_view doing) {
  Reason reason = LockdownReason(lockdown_error);
  std::string text = "lockdown: could not ";
  text.append(doing).append(": ").append(reason.text);
  return Error(WithCode(std::move(text), lockdown_error), reason.kind);
}

Error ServiceError(int service_error, std::string_view doing) {
  Reason reason = ServiceReason(service_error);
  std::string text = "could not ";
  text.append(doing).append(": ").append(reason.text);
  return Error(WithCode(std::move(text), service_error), reason.kind);
}

// The number in the resulting text is that of the service code chosen here, not of the idevice
// code that came in.
Error ConnectionError(int idevice_error, std::string_view doing) {
  switch (idevice_error) {
    case IDEVICE_E_TIMEOUT: return ServiceError(SERVICE_E_TIMEOUT, doing);
    case IDEVICE_E_NOT_ENOUGH_DATA: return ServiceError(SERVICE_E_NOT_ENOUGH_DATA, doing);
    case IDEVICE_E_SSL_ERROR: return ServiceError(SERVICE_E_SSL_ERROR, doing);
  }
  return ServiceError(SERVICE_E_UNKNOWN_ERROR, doing);
}

}  // namespace corvane::device
