/*
 * Picks a phone from the daemon's entries and reads its identity through lockdown. Connect without
 * a UDID and List each fetch the list anew, so no state is shared between calls. List sends each
 * entry through GetInfo and puts a placeholder record where that fails, so one unreadable phone
 * does not hide the others.
 */
#include "device/discovery.h"

#include "device/lockdown.h"

namespace corvane::device {

Result<Entry> Connect(std::string_view udid) {
  if (!udid.empty()) return FindEntry(udid);
  std::vector<Entry> entries = TRY(ListEntries());
  if (entries.empty()) {
    return Error::Plain(ErrorKind::kDevice, std::string(kNoIPhoneSentence), Error::NoDevice());
  }
  for (Entry& e : entries) {
    if (e.connection != "Network") return std::move(e);
  }
  // Reached only when each entry is a network one; the check for an empty list above keeps front()
  // valid.
  return std::move(entries.front());
}

Result<Info> GetInfo(const Entry& entry) {
  LockdownValues values = TRY(ReadLockdownValues(
      entry, {"DeviceName", "ProductVersion", "ProductType", "UniqueDeviceID"}));
  Info info;
  info.name = values["DeviceName"];
  info.ios = values["ProductVersion"];
  info.model = values["ProductType"];
  info.udid = values["UniqueDeviceID"];
  info.connection = entry.connection.empty() ? "unknown" : entry.connection;
  return info;
}

Result<std::vector<Info>> List() {
  std::vector<Entry> entries = TRY(ListEntries());
  std::vector<Info> infos;
  infos.reserve(entries.size());
  for (const Entry& e : entries) {
    Result<Info> info = GetInfo(e);
    if (info) {
      infos.push_back(std::move(*info));
    } else {
      Info unreadable;
      unreadable.name = "iPhone";
      unreadable.udid = e.udid;
      infos.push_back(std::move(unreadable));
    }
  }
  return infos;
}

}  // namespace corvane::device
