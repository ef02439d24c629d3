#include "server/files.h"

#include "server/web_assets.h"

namespace corvane::server {

namespace {

constexpr std::string_view kPlaceholder = "__SESSION__";
constexpr std::string_view kPng = "image/png";

HttpReply ImageReply(std::optional<std::string> bytes, bool current_version) {
  if (!bytes) return NotFound();
  HttpReply reply;
  reply.content_type = kPng;
  reply.body = std::move(*bytes);
  if (current_version) reply.headers.emplace_back("Cache-Control", "public, max-age=31536000, immutable");
  return reply;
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

HttpReply IconReply(const store::Store& store, std::string_view name, std::string_view version) {
  if (name.ends_with(".png")) name.remove_suffix(4);
  if (!store::ValidBundle(name)) return NotFound();
  // The version is compared after the read: an icon written in between is
  // served without the long lifetime rather than kept under its old address.
  std::optional<std::string> bytes = store.ReadIcon(name, kMaxImageBytes);
  return ImageReply(std::move(bytes), !version.empty() && version == store.IconVersion(name));
}

HttpReply WallpaperReply(const store::Store& store, std::string_view version) {
  std::optional<std::string> bytes = store.ReadWallpaper(kMaxImageBytes);
  return ImageReply(std::move(bytes), !version.empty() && version == store.WallpaperVersion());
}

}  // namespace corvane::server
