/*
 * Keeps one file per phone with the last layout sent to it. RecordSent makes the folder, then
 * writes the record; LastSent opens the same path and turns a failed open or load into an empty
 * result. Both pass the UDID through ValidBundle first, because PhoneRecordPath joins its
 * arguments unchecked.
 */
#include "store/sent.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "model/layout_file.h"
#include "store/atomic_file.h"
#include "store/store.h"

namespace corvane::store {

namespace {

Result<void> MakeFolder(const std::string& path) {
  // EEXIST counts as success, so a repeated call is harmless, but a folder already there keeps the
  // mode it has.
  if (::mkdir(path.c_str(), 0700) == 0 || errno == EEXIST) return {};
  return Error("make the folder " + path + ": " + std::strerror(errno));
}

}  // namespace

Result<void> RecordSent(const std::string& root, const std::string& udid, const model::Layout& layout) {
  if (!ValidBundle(udid)) return Error("no record for a phone whose UDID cannot name a file: " + udid);
  TRY(MakePhoneRecordFolder(root));
  return WriteFileAtomic(PhoneRecordPath(root, udid, ".plist"), model::EncodeLayout(layout), 0600);
}

std::optional<model::Layout> LastSent(const std::string& root, const std::string& udid) {
  if (!ValidBundle(udid)) return std::nullopt;
  // Not through a link: the record decides what Corvane may take for the
  // phone's own layout.
  int fd = ::open(PhoneRecordPath(root, udid, ".plist").c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  Result<model::Layout> layout = model::LoadLayoutFrom(fd, udid + ".plist");
  ::close(fd);
  if (!layout) return std::nullopt;
  return std::move(*layout);
}

std::string PhoneRecordPath(const std::string& root, const std::string& udid, const char* suffix) {
  return root + "/sent/" + udid + suffix;
}

Result<void> MakePhoneRecordFolder(const std::string& root) {
  // The root goes first: mkdir makes a single level and fails when the parent is missing.
  TRY(MakeFolder(root));
  return MakeFolder(root + "/sent");
}

}  // namespace corvane::store
