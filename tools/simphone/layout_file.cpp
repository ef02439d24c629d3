#include "simphone/layout_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

namespace corvane::simphone {

namespace {

Error SystemError(const std::string& what, const std::string& path) {
  return Error(what + " " + path + ": " + std::strerror(errno));
}

Result<void> WriteAllTo(int fd, const std::string& bytes, const std::string& path) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return SystemError("cannot write", path);
    done += static_cast<size_t>(n);
  }
  if (fsync(fd) != 0) return SystemError("cannot flush", path);
  return {};
}

}  // namespace

Result<std::string> ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return Error("cannot read " + path);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  if (in.bad()) return Error("cannot read " + path);
  return bytes.str();
}

Result<Plist> ReadLayoutFile(const std::string& path) {
  std::string bytes = TRY(ReadWholeFile(path));
  auto layout = Decode(bytes);
  if (!layout) return Error(path + ": " + layout.error().text());
  if (!IsArray(layout->get())) return Error(path + ": the layout must be an array (the dock, then the pages)");
  return std::move(*layout);
}

Result<void> WriteLayoutFile(const std::string& path, plist_t layout) {
  // Each write has a temporary file of its own, so two connections writing
  // at once cannot interleave their bytes in one.
  static std::atomic<unsigned> sequence{0};
  std::string temp = path + ".tmp-" + std::to_string(getpid()) + "-" + std::to_string(sequence++);
  int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return SystemError("cannot create", temp);
  Result<void> written = WriteAllTo(fd, Encode(layout, Form::kXML), temp);
  if (close(fd) != 0 && written) written = SystemError("cannot close", temp);
  if (written && std::rename(temp.c_str(), path.c_str()) != 0) written = SystemError("cannot replace", path);
  if (!written) unlink(temp.c_str());
  return written;
}

}  // namespace corvane::simphone
