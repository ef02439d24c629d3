#include "server/files.h"

#include <memory>

#include "base/text.h"
#include "server/web_assets.h"

namespace corvane::server {

namespace {

constexpr std::string_view kAssetsPlaceholder = "__ASSETS__";
constexpr std::string_view kVersionedPrefix = "/v/";
constexpr std::string_view kPng = "image/png";
constexpr std::string_view kKeepForGood = "public, max-age=31536000, immutable";
// Every port of 127.0.0.1 shares the browser's cache partition; a kept
// image is given only to a request that carries the same token, so a page
// of another local service cannot take it from the cache without one.
constexpr std::string_view kVaryByToken = "X-Corvane-Session";

HttpReply ImageReply(std::optional<std::string> bytes, bool current_version) {
  if (!bytes) return NotFound();
  HttpReply reply;
  reply.content_type = kPng;
  reply.body = std::move(*bytes);
  if (current_version) reply.headers.emplace_back("Cache-Control", std::string(kKeepForGood));
  reply.headers.emplace_back("Vary", std::string(kVaryByToken));
  return reply;
}

}  // namespace

std::string PreparePage(std::string_view html) {
  std::string page(html);
  const std::string assets = std::string(kVersionedPrefix) + std::string(WebFilesVersion());
  for (size_t at = page.find(kAssetsPlaceholder); at != std::string::npos;
       at = page.find(kAssetsPlaceholder, at)) {
    page.replace(at, kAssetsPlaceholder.size(), assets);
    at += assets.size();
  }
  return page;
}

std::string_view WebFilesVersion() {
  static const std::string version = [] {
    std::string all;
    for (const auto& [name, content] : WebFiles()) {
      // A NUL ends each part, so moving text between a name and a file
      // cannot give the same hash.
      all.append(name).push_back('\0');
      all.append(content).push_back('\0');
    }
    return ShortHash(all);
  }();
  return version;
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
  bool keep = false;
  if (path == "/" || path == "/index.html") {
    reply.content_type = ContentTypeFor(".html");
    reply.body = page;
  } else {
    std::string_view name = path.substr(path.starts_with('/') ? 1 : 0);
    // "v/<version>/<name>": the page names its files so, and as the page
    // itself is never kept, the browser may keep this build's files for
    // good. Another version (a page of an older build) gets the current
    // file, uncached. The page text is never served under a version.
    if (path.starts_with(kVersionedPrefix)) {
      std::string_view rest = path.substr(kVersionedPrefix.size());
      size_t slash = rest.find('/');
      keep = slash != std::string_view::npos && rest.substr(0, slash) == WebFilesVersion();
      name = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
    }
    const auto& files = WebFiles();
    auto it = name == "index.html" ? files.end() : files.find(name);
    if (it == files.end()) {
      reply = NotFound();
      keep = false;
    } else {
      reply.content_type = ContentTypeFor(name);
      reply.body = it->second;
    }
  }
  // Also on the 404: a web file that appears with the next build must not
  // stay missing in the browser's cache.
  reply.headers.emplace_back("Cache-Control", std::string(keep ? kKeepForGood : "no-store"));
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

namespace {

std::shared_ptr<const IconSetCache::Body> MakeIconSet(const store::Store& store,
                                                     std::shared_ptr<const store::IconVersions> known) {
  auto made = std::make_shared<IconSetCache::Body>();
  made->whole = true;
  made->json.push_back('{');
  size_t png_bytes = 0;
  for (const auto& [bundle, icon_version] : known->entries) {
    std::optional<std::string> bytes = store.ReadIcon(bundle, kMaxImageBytes);
    // Compared after the read, as for one icon: bytes newer than the
    // version named beside them would be kept under the wrong address.
    if (!bytes || store.IconVersion(bundle) != icon_version || png_bytes + bytes->size() > kMaxIconSetBytes) {
      made->whole = false;
      continue;
    }
    png_bytes += bytes->size();
    if (made->json.size() > 1) made->json.push_back(',');
    // Bundle ids and versions are plain ASCII (ValidBundle letters and
    // hexadecimal digits), so they need no escaping.
    made->json.append("\"").append(bundle).append("\":[\"").append(icon_version).append("\",\"");
    made->json.append(Base64(*bytes)).append("\"]");
  }
  made->json.append("}\n");
  made->from = std::move(known);
  return made;
}

}  // namespace

std::shared_ptr<const IconSetCache::Body> IconSetCache::Current(const store::Store& store) {
  std::shared_ptr<const store::IconVersions> known = store.KnownIcons();
  {
    std::lock_guard lock(mu_);
    if (held_ && held_->from == known) return held_;
  }
  std::shared_ptr<const Body> made = MakeIconSet(store, known);
  std::lock_guard lock(mu_);
  // Two requests may make the same set at once; either copy serves. An
  // older set made late does not replace a newer one.
  if (!held_ || store.KnownIcons() == known) held_ = made;
  return made;
}

HttpReply IconSetReply(IconSetCache& cache, const store::Store& store, std::string_view version) {
  std::shared_ptr<const IconSetCache::Body> body = cache.Current(store);
  HttpReply reply;
  reply.content_type = "application/json";
  reply.body = body->json;
  bool current = body->whole && !version.empty() && version == body->from->set;
  reply.headers.emplace_back("Cache-Control", std::string(current ? kKeepForGood : "no-store"));
  reply.headers.emplace_back("Vary", std::string(kVaryByToken));
  return reply;
}

HttpReply WallpaperReply(const store::Store& store, std::string_view version) {
  std::optional<std::string> bytes = store.ReadWallpaper(kMaxImageBytes);
  return ImageReply(std::move(bytes), !version.empty() && version == store.WallpaperVersion());
}

}  // namespace corvane::server
