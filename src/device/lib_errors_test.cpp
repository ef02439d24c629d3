// The library's failure codes must carry the words that the user-facing
// wording looks for, and no words that would send it elsewhere.
#include "device/lib_errors.h"

#include <libimobiledevice/libimobiledevice.h>
#include <libimobiledevice/lockdown.h>
#include <libimobiledevice/service.h>

#include <gtest/gtest.h>

#include <cerrno>

#include "server/friendly.h"

namespace corvane::device {
namespace {

// The sentences are written out in full here, so a change to the user-facing wording fails this
// test until the text is changed here as well.
constexpr const char* kNoIPhone =
    "No iPhone was found. Connect your iPhone with a cable, unlock it, and tap Trust if it asks.";
constexpr const char* kNotPaired =
    "Your iPhone has not been paired with this Mac yet. Unlock your iPhone, tap Trust when it "
    "asks, and then try again.";
constexpr const char* kLocked = "Your iPhone is locked. Unlock it, and then try again.";
constexpr const char* kNoDaemon =
    "Corvane could not reach the Apple service that talks to iPhones. Try unplugging your iPhone "
    "and plugging it back in.";
constexpr const char* kInterrupted =
    "The connection to your iPhone was interrupted. Make sure it is still connected and "
    "unlocked, and then try again.";

// Follows each code the whole way: the function under test makes an Error, server::Friendly picks
// the sentence for it, and only that sentence is compared. The technical text is not checked here.
TEST(LibErrorsTest, EachFailureReadsAsItsSentence) {
  struct Case {
    const char* label;
    Error error;
    const char* sentence;
  };
  // The list errors are given as negative errno values, the way the library returns them.
  // LOCKDOWN_E_PLIST_ERROR and SERVICE_E_UNKNOWN_ERROR have no case of their own in the switches,
  // so those rows hold the general reasons in place. A code that gains its own case there should
  // gain a row here.
  const Case cases[] = {
      {"missing device", DeviceNotFound("00008030-X"), kNoIPhone},
      {"device gone before opening", DeviceOpenError(IDEVICE_E_NO_DEVICE, "u"), kNoIPhone},
      {"daemon refused", UsbmuxListError(-ECONNREFUSED), kNoDaemon},
      {"daemon socket missing", UsbmuxListError(-ENOENT), kNoDaemon},
      {"locked", LockdownError(LOCKDOWN_E_PASSWORD_PROTECTED, "start a session"), kLocked},
      {"no pair record", LockdownError(LOCKDOWN_E_INVALID_HOST_ID, "start a session"), kNotPaired},
      {"pairing refused", LockdownError(LOCKDOWN_E_PAIRING_FAILED, "start a session"), kNotPaired},
      {"record without host id", LockdownError(LOCKDOWN_E_INVALID_CONF, "start a session"), kNotPaired},
      {"lockdown silent", LockdownError(LOCKDOWN_E_RECEIVE_TIMEOUT, "read DeviceName"), kInterrupted},
      {"lockdown unreachable", LockdownError(LOCKDOWN_E_MUX_ERROR, "start a session"), kNoDaemon},
      {"lockdown garbled", LockdownError(LOCKDOWN_E_PLIST_ERROR, "start a session"), kInterrupted},
      {"lockdown TLS broke", LockdownError(LOCKDOWN_E_SSL_ERROR, "start a session"), kInterrupted},
      {"service refused", LockdownError(LOCKDOWN_E_INVALID_SERVICE, "start a service"), kInterrupted},
      {"service silent", ServiceError(SERVICE_E_TIMEOUT, "receive"), kInterrupted},
      {"service closed", ServiceError(SERVICE_E_NOT_ENOUGH_DATA, "receive"), kInterrupted},
      {"service broke", ServiceError(SERVICE_E_UNKNOWN_ERROR, "send"), kInterrupted},
      {"service port unreachable", ServiceError(SERVICE_E_MUX_ERROR, "connect"), kNoDaemon},
  };
  // The label is printed with a mismatch, since all rows share this one line, and EXPECT lets the
  // rows after a failed one run too.
  for (const Case& c : cases) EXPECT_EQ(server::Friendly(c.error), c.sentence) << c.label;
}

}  // namespace
}  // namespace corvane::device
