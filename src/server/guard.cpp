#include "server/guard.h"

#include <openssl/crypto.h>

#include <array>

namespace corvane::server {

namespace {

constexpr std::array<std::string_view, 6> kReadRoutes = {
    "/api/state", "/api/status", "/api/backups", "/api/saved", "/api/prefs", "/api/update",
};

HttpReply MethodNotAllowed() { return PlainRefusal(405, "method not allowed"); }

// The checks that only state-changing API routes get: a page on another
// origin can send a simple POST, but not with our token, and never a JSON
// body without a preflight; these keep even a leaked token tied to the page.
std::optional<HttpReply> GuardPostOnly(const HttpRequest& request, const GuardRules& rules) {
  if (request.method != "POST") {
    HttpReply refusal = MethodNotAllowed();
    refusal.headers.emplace_back("Allow", "POST");
    return refusal;
  }
  std::string origin = request.Header("origin");
  if (!origin.empty() && origin != rules.origin) return PlainRefusal(403, "bad origin");
  std::string type = request.Header("content-type");
  if (!type.empty() && !type.starts_with("application/json")) {
    return PlainRefusal(415, "expected application/json");
  }
  return std::nullopt;
}

}  // namespace

bool IsAsset(std::string_view path) { return path.starts_with("/icon/") || path == "/wallpaper"; }

bool IsPagePath(std::string_view path) { return path == "/" || path == "/index.html"; }

bool NeedsToken(std::string_view path) {
  return path.starts_with("/api/") || IsAsset(path) || path == "/icons";
}

bool IsReadRoute(std::string_view path) {
  for (std::string_view route : kReadRoutes) {
    if (path == route) return true;
  }
  return false;
}

bool SameSecret(std::string_view given, std::string_view secret) {
  // The length is not secret (every token has 64 characters); only the
  // content comparison must not stop at the first difference.
  if (given.size() != secret.size()) return false;
  return CRYPTO_memcmp(given.data(), secret.data(), secret.size()) == 0;
}

std::optional<HttpReply> Guard(const HttpRequest& request, const GuardRules& rules) {
  // Another name for 127.0.0.1 is how a foreign page would reach us after
  // rebinding its own host name to loopback.
  if (request.Header("host") != rules.host) return PlainRefusal(403, "bad host");
  if (NeedsToken(request.path) && !SameSecret(request.Header(kSessionHeader), rules.token)) {
    return PlainRefusal(403, "bad or missing session");
  }
  if (request.path.starts_with("/api/")) {
    if (!IsReadRoute(request.path)) return GuardPostOnly(request, rules);
    return std::nullopt;
  }
  if (!IsAsset(request.path) && request.method != "GET" && request.method != "HEAD")
    return MethodNotAllowed();
  return std::nullopt;
}

}  // namespace corvane::server
