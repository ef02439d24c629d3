// The one request handler behind the local server: the request guard that
// every request passes first, then the router with every route of the
// program, the editor page and the other web files (which hold no secret:
// admission.h), cached icons and the cached wallpaper.
//
// Built once per run, after the session exists; holds only what is fixed
// at construction, so any number of requests may be in it at once. Routes
// take the session's locks as they need.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "server/admission.h"
#include "server/http_types.h"
#include "server/studio.h"

namespace corvane::server {

// The guard's limit on an API request's body.
inline constexpr size_t kBodyLimit = 8u << 20;

class Handler {
 public:
  // `admission` names the listening address exactly as the Host header
  // must name it ("127.0.0.1:" and the port the listener got) and holds
  // the session token. `on_admitted`, when set, runs each time a request
  // that needs the token passes the guard with it (on the thread serving
  // that request).
  Handler(Studio& studio, Admission admission, std::function<void()> on_admitted = nullptr);

  // The guard, then the router.
  HttpReply Serve(const HttpRequest& request) const;

  // The guard alone: the refusal for `request`, or nullopt when it may
  // reach the router. The HTTP adapter asks it before reading a body, so a
  // refused request never has its body read.
  std::optional<HttpReply> Guard(const HttpRequest& request) const;

 private:
  HttpReply Route(const HttpRequest& request) const;

  Studio& studio_;
  const Admission admission_;
  const std::function<void()> on_admitted_;
  const std::string allowed_origin_;
  const std::string page_;  // index.html with this build's file addresses
  Router router_;
};

// Route groups, each registering its own paths.
void registerSettingsRoutes(Router& router, Studio& studio);
void registerEditRoutes(Router& router, Studio& studio);
void registerPhoneRoutes(Router& router, Studio& studio);

}  // namespace corvane::server
