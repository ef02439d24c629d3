/*
 * Asks the usbmux daemon, through libusbmuxd, for its devices and copies each into an Entry that
 * owns its text. FindEntry fetches a fresh list on every call, so it sees the devices present at
 * that moment. NormaliseSocketAddress edits the environment variable naming the daemon's socket
 * and so must run before the other two.
 */
#include "device/usbmux.h"

#include <usbmuxd.h>

#include <cstdlib>
#include <cstring>

#include "device/lib_errors.h"

namespace corvane::device {

namespace {

std::string ConnectionText(const usbmuxd_device_info_t& info) {
  switch (info.conn_type) {
    case CONNECTION_TYPE_USB: return "USB";
    case CONNECTION_TYPE_NETWORK: return "Network";
  }
  return "";
}

}  // namespace

Result<std::vector<Entry>> ListEntries() {
  usbmuxd_device_info_t* list = nullptr;
  int count = usbmuxd_get_device_list(&list);
  // Only a negative count is an error; zero gives an empty list.
  if (count < 0) return UsbmuxListError(count);
  std::vector<Entry> entries;
  entries.reserve(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) {
    const usbmuxd_device_info_t& info = list[i];
    // strnlen keeps the read inside the fixed array even without a terminator. The text is copied
    // because the list is freed below.
    entries.push_back(Entry{info.handle, std::string(info.udid, strnlen(info.udid, sizeof info.udid)),
                            ConnectionText(info)});
  }
  usbmuxd_device_list_free(&list);
  return entries;
}

Result<Entry> FindEntry(std::string_view udid) {
  std::vector<Entry> entries = TRY(ListEntries());
  for (Entry& e : entries) {
    if (e.udid == udid) return std::move(e);
  }
  return DeviceNotFound(udid);
}

void NormaliseSocketAddress() {
  const char* address = std::getenv("USBMUXD_SOCKET_ADDRESS");
  // "/tmp/mux" becomes "UNIX:/tmp/mux"; a second call then changes nothing, as the value no longer
  // begins with a slash.
  if (address == nullptr || address[0] != '/') return;
  std::string rewritten = "UNIX:";
  rewritten.append(address);
  setenv("USBMUXD_SOCKET_ADDRESS", rewritten.c_str(), 1);
}

}  // namespace corvane::device
