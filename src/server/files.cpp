#include "server/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "server/web_assets.h"

namespace corvane::server {

namespace {

constexpr std::string_view kPlaceholder = "__SESSION__";
constexpr std::string_view kPng = "image/png";

HttpReply ImageReply(const std::string& path) {
  std::optional<std::string> bytes = path.empty() ? std::nullopt : ReadFileCapped(path, kMaxImageBytes);
  if (!bytes) return NotFound();
  HttpReply reply;
  reply.content_type = kPng;
  reply.body = std::move(*bytes);
  return reply;
}

// Reads until end of file, the cap, or an error; false on an error or
// when the file holds more than `cap` bytes (it may grow after fstat).
bool ReadAll(int fd, size_t cap, std::string* out) {
  char buffer[64 * 1024];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    if (static_cast<size_t>(n) > cap - out->size()) return false;
    out->append(buffer, static_cast<size_t>(n));
  }
}

}  // namespace

std::string PreparePage(std::string_view html, std::string_view token) {
  std::string page(html);
  size_t at = page.find(kPlaceholder);
  if (at != std::string::npos) page.replace(at, kPlaceholder.size(), token);
  return page;
}

std::string_view ContentTypeFor(std::string_view name) {
  if (name.ends_with(".html")) return "text/html; charset=utf-8";
  if (name.ends_with(".js")) return "text/javascript; charset=utf-8";
  if (name.ends_with(".css")) return "text/css; charset=utf-8";
  if (name.ends_with(".png")) return kPng;
  if (name.ends_with(".svg")) return "image/svg+xml";
  return "application/octet-stream";
}

HttpReply NotFound() { return PlainRefusal(404, "404 page not found"); }

HttpReply WebFileReply(std::string_view path, const std::string& page) {
  HttpReply reply;
  if (path == "/" || path == "/index.html") {
    reply.content_type = ContentTypeFor(".html");
    reply.body = page;
  } else {
    std::string_view name = path.substr(path.starts_with('/') ? 1 : 0);
    const auto& files = WebFiles();
    auto it = files.find(name);
    if (it == files.end()) {
      reply = NotFound();
    } else {
      reply.content_type = ContentTypeFor(name);
      reply.body = it->second;
    }
  }
  // Also on the 404: a web file that appears with the next build must not
  // stay missing in the browser's cache.
  reply.headers.emplace_back("Cache-Control", "no-store");
  return reply;
}

HttpReply IconReply(const store::Store& store, std::string_view name) {
  if (name.ends_with(".png")) name.remove_suffix(4);
  if (!store::ValidBundle(name)) return NotFound();
  return ImageReply(store.IconPath(name));
}

HttpReply WallpaperReply(const store::Store& store) {
  return ImageReply(store.WallpaperPath());
}

std::optional<std::string> ReadFileCapped(const std::string& path, size_t cap) {
  // O_NONBLOCK so that a FIFO put in the cache folder cannot hold a worker
  // in open(); it has no effect on reading a regular file.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  std::string content;
  bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && static_cast<uint64_t>(st.st_size) <= cap;
  if (ok) {
    content.reserve(static_cast<size_t>(st.st_size));
    ok = ReadAll(fd, cap, &content);
  }
  ::close(fd);
  if (!ok) return std::nullopt;
  return content;
}

}  // namespace corvane::server
