/*
 * Keeps one property-list record per phone and rewrites it whole on each change. RecordRead loads
 * the old record first so that the last apply survives, while RecordApply replaces everything.
 * Both end in Write, and LastKnown treats an unusable record as none.
 */
#include "store/known.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "plist/reader.h"
#include "plist/xml_writer.h"
#include "store/atomic_file.h"
#include "store/files.h"
#include "store/sent.h"
#include "store/store.h"

namespace corvane::store {

namespace {

constexpr size_t kMaxRecordBytes = 64u << 20;

// A missing key and a value that is not a string both read as "".
std::string Text(const plist::Dict& dict, const char* key) {
  auto it = dict.find(key);
  if (it == dict.end() || it->second.string() == nullptr) return "";
  return *it->second.string();
}

Result<void> Write(const std::string& root, const std::string& udid, const Known& known) {
  // The UDID becomes part of a file name, so it is checked before a folder is made or a path
  // built.
  if (!ValidBundle(udid)) return Error("no record for a phone whose UDID cannot name a file: " + udid);
  TRY(MakePhoneRecordFolder(root));
  plist::Dict dict;
  dict.emplace("layout", plist::Value(plist::Array(known.layout)));
  dict.emplace("when", plist::Value(known.when));
  // The two apply keys are written together or not at all; when absent, both read back as "".
  if (!known.apply_backup.empty()) {
    dict.emplace("applyBackup", plist::Value(known.apply_backup));
    dict.emplace("applyWhen", plist::Value(known.apply_when));
  }
  return WriteFileAtomic(PhoneRecordPath(root, udid, ".known.plist"), plist::WriteXML(plist::Value(std::move(dict))), 0600);
}

}  // namespace

std::optional<Known> LastKnown(const std::string& root, const std::string& udid) {
  if (!ValidBundle(udid)) return std::nullopt;
  // Not through a link, as the record of what was sent.
  int fd = ::open(PhoneRecordPath(root, udid, ".known.plist").c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::optional<std::string> bytes = ReadOpenFile(fd, kMaxRecordBytes);
  ::close(fd);
  if (!bytes) return std::nullopt;
  Result<plist::Value> root_value = plist::Read(*bytes);
  if (!root_value || root_value->dict() == nullptr) return std::nullopt;
  const plist::Dict& dict = *root_value->dict();
  auto layout = dict.find("layout");
  // The layout is the one required key; the others fall back to "".
  if (layout == dict.end() || layout->second.array() == nullptr) return std::nullopt;
  Known known{*layout->second.array(), Text(dict, "when"), Text(dict, "applyBackup"), Text(dict, "applyWhen")};
  // Only a bare name: the record must not point a restore elsewhere.
  if (known.apply_backup.find('/') != std::string::npos) known.apply_backup.clear();
  return known;
}

Result<void> RecordRead(const std::string& root, const std::string& udid, const model::Layout& layout,
                        const std::string& when) {
  // A record that cannot be read counts as empty here, so its apply fields are lost and a fresh
  // record takes its place.
  Known known = LastKnown(root, udid).value_or(Known{});
  known.layout = layout;
  known.when = when;
  return Write(root, udid, known);
}

Result<void> RecordApply(const std::string& root, const std::string& udid, const model::Layout& read_back,
                         const std::string& when, const std::string& backup) {
  // "x/backups/a.plist" is stored as "a.plist". With the folder left in, LastKnown would clear the
  // name when reading it back.
  size_t slash = backup.rfind('/');
  return Write(root, udid, Known{read_back, when, slash == std::string::npos ? backup : backup.substr(slash + 1), when});
}

}  // namespace corvane::store
