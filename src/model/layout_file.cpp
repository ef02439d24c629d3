#include "model/layout_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "plist/reader.h"
#include "plist/xml_writer.h"

namespace corvane::model {

namespace {

constexpr const char* kCannotOpen =
    "That layout could not be opened. It may have been moved or deleted.";
constexpr const char* kDamaged =
    "That layout file is damaged or is not a Home Screen layout, so it could not be opened.";
constexpr const char* kEmpty = "That layout file is empty, so there is nothing to open.";

Error Sentence(const char* sentence, std::string cause) {
  return Error::Plain(ErrorKind::kStore, sentence, Error(std::move(cause)));
}

// Reads the whole file. Files larger than any real layout are refused
// before they are read, so a wrong path cannot exhaust memory.
Result<std::string> ReadWholeFile(int fd, const std::string& name) {
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return CannotOpen(name + " is not a regular file");
  if (static_cast<uint64_t>(st.st_size) > plist::kMaxBytes)
    return Sentence(kDamaged, name + " is far larger than any layout");
  std::string bytes(static_cast<size_t>(st.st_size), '\0');
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::read(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return CannotOpen("read " + name + ": " + std::strerror(errno));
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  bytes.resize(done);
  return bytes;
}

}  // namespace

Result<Layout> DecodeLayout(std::string_view bytes) {
  auto root = plist::Read(bytes);
  if (!root) return Error::Plain(ErrorKind::kStore, kDamaged, root.error());
  plist::Array* lists = root->array();
  if (lists == nullptr) return Sentence(kDamaged, "the root of the property list is not an array");
  if (lists->empty()) return Sentence(kEmpty, "the root array has no lists");
  return std::move(*lists);
}

Error CannotOpen(std::string cause) { return Sentence(kCannotOpen, std::move(cause)); }

Result<Layout> LoadLayoutFrom(int fd, const std::string& name) {
  std::string bytes = TRY(ReadWholeFile(fd, name));
  return DecodeLayout(bytes);
}

Result<Layout> LoadBackup(const std::string& path) {
  // O_NONBLOCK: a FIFO named like a layout would otherwise hold the open
  // until some writer came along. It changes nothing for a regular file.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return CannotOpen("open " + path + ": " + std::strerror(errno));
  Result<Layout> layout = LoadLayoutFrom(fd, path);
  ::close(fd);
  return layout;
}

std::string EncodeLayout(const Layout& layout) { return plist::WriteXML(layout); }

}  // namespace corvane::model
