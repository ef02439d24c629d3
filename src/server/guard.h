// The request guard: the checks every request passes before any route
// sees it, so that only a page given the printed address (admission.h) can
// use the API or read the phone's images.
//
// A pure function of the request's method, path and headers and of texts
// fixed when the handler is built; it never looks at the body (the body
// limit is applied while the body is read, by the HTTP adapter) and is
// safe to call from any number of threads.
#pragma once

#include <optional>
#include <string_view>

#include "server/http_types.h"

namespace corvane::server {

// What the guard compares a request with.
struct GuardRules {
  std::string_view host;    // "127.0.0.1:<port>", exactly as Host must read
  std::string_view origin;  // "http://" + host
  std::string_view token;   // the session token
};

// The request header that carries the session token, lower-cased.
inline constexpr std::string_view kSessionHeader = "x-corvane-session";

// Paths that bypass the non-GET refusal: cached images, which the page
// may fetch with any method.
bool IsAsset(std::string_view path);

// "/" and "/index.html": the editor page.
bool IsPagePath(std::string_view path);

// Paths whose answers hold the phone's data and so need the token: the API,
// the icons, the icon set and the wallpaper. The page and its scripts hold
// nothing private and need none, so a page without the token can still
// say how to get in.
bool NeedsToken(std::string_view path);

// API paths that take any method and skip the Origin and Content-Type
// checks.
bool IsReadRoute(std::string_view path);

// Whether `given` equals `secret`, taking the same time wherever two texts
// of equal length differ; texts of different length never match.
bool SameSecret(std::string_view given, std::string_view secret);

// The refusal for `request`, or nullopt when it may reach the router.
std::optional<HttpReply> Guard(const HttpRequest& request, const GuardRules& rules);

}  // namespace corvane::server
