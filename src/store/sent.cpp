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

constexpr const char* kFolder = "/sent";

std::string RecordPath(const std::string& root, const std::string& udid) {
  return root + kFolder + "/" + udid + ".plist";
}

Result<void> MakeFolder(const std::string& path) {
  if (::mkdir(path.c_str(), 0700) == 0 || errno == EEXIST) return {};
  return Error("make the folder " + path + ": " + std::strerror(errno));
}

}  // namespace

Result<void> RecordSent(const std::string& root, const std::string& udid, const model::Layout& layout) {
  if (!ValidBundle(udid)) return Error("no record for a phone whose UDID cannot name a file: " + udid);
  TRY(MakeFolder(root));
  TRY(MakeFolder(root + kFolder));
  return WriteFileAtomic(RecordPath(root, udid), model::EncodeLayout(layout), 0600);
}

std::optional<model::Layout> LastSent(const std::string& root, const std::string& udid) {
  if (!ValidBundle(udid)) return std::nullopt;
  // Not through a link: the record decides what Corvane may take for the
  // phone's own layout.
  int fd = ::open(RecordPath(root, udid).c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  Result<model::Layout> layout = model::LoadLayoutFrom(fd, udid + ".plist");
  ::close(fd);
  if (!layout) return std::nullopt;
  return std::move(*layout);
}

}  // namespace corvane::store
