// The devices the usbmux daemon lists, and where the daemon is.
//
// An Entry is one line of the daemon's device list: its device number, the
// phone's UDID and the connection type as text ("USB", "Network", or empty
// when the daemon reports a type this library does not know). Entries are
// plain values; the session keeps the chosen one and hands it back to every
// later call so all talk goes to the same phone.
//
// Each call opens its own connection to the daemon; all functions are safe
// to call from any thread (NormaliseSocketAddress excepted: it edits the
// environment and belongs at start-up, before any other thread runs).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace corvane::device {

struct Entry {
  uint32_t handle = 0;     // the daemon's device number
  std::string udid;        // the serial number the daemon reports
  std::string connection;  // "USB", "Network", or empty
};

// The daemon's device list, in the daemon's order. Fails with a text
// naming "usbmuxd" when the daemon cannot be reached.
Result<std::vector<Entry>> ListEntries();

// The listed entry whose UDID equals `udid`; otherwise an error whose text
// says the device was "not found".
Result<Entry> FindEntry(std::string_view udid);

// The device library accepts only "UNIX:/path" or "host:port" in
// USBMUXD_SOCKET_ADDRESS and silently falls back to the standard socket for
// a bare path; this rewrites a bare path (one that begins with "/") to the
// "UNIX:" form. Call before the library first reads the variable.
void NormaliseSocketAddress();

}  // namespace corvane::device
