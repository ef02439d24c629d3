// Who may open the editor. The address Corvane prints carries a secret
// made for this run; a browser that loads it gets a cookie holding a
// second value made for this run, and from then on only requests with that
// cookie reach the editor page, the web files, the API, the icons and the
// wallpaper. The API token is written into the page, so it reaches only a
// client that was given the printed address.
//
// The cookie is named after the port: browsers share cookies between the
// ports of one host, and a second Corvane must not replace the first one's.
// It is HttpOnly and SameSite=Strict, so neither the page's scripts nor a
// request started by another site carry it.
//
// Immutable after Create; safe to share between threads.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"
#include "server/http_types.h"

namespace corvane::server {

// The query parameter of the printed address that holds the secret.
inline constexpr std::string_view kSecretParameter = "token";

class Admission {
 public:
  // New random values for the listener at `host` ("127.0.0.1:<port>");
  // fails only when the system's random source does.
  static Result<Admission> Create(std::string_view host);

  const std::string& host() const { return host_; }
  // The address to print and to open: "http://<host>/?token=<secret>".
  std::string Address() const;
  // "corvane-<port>".
  const std::string& cookie_name() const { return cookie_name_; }
  const std::string& cookie_value() const { return cookie_value_; }

  // Whether the request's query carries this run's secret.
  bool CarriesSecret(const HttpRequest& request) const;
  // Whether the request carries this run's cookie.
  bool Admitted(const HttpRequest& request) const;

  // The answer to a load of the page with the secret: sets the cookie and
  // sends the browser on to the plain address, so the secret leaves the
  // address bar. A load the browser says the user started (or this origin
  // did) gets a 303; one started by another page (the one-use launch file
  // on disk) gets a page that forwards itself, because a SameSite=Strict
  // cookie set on a redirect that another site began is not sent on the
  // redirected request, and the page would not open.
  HttpReply Admit(const HttpRequest& request) const;

 private:
  Admission(std::string host, std::string secret, std::string cookie_value);

  std::string host_;
  std::string secret_;
  std::string cookie_name_;
  std::string cookie_value_;
};

// The page answered to a browser that has neither the secret nor the
// cookie: it says where to get in, and holds no token.
HttpReply ClosedPage();

// The one-use launch file: a page that forwards to `address`. The browser
// is opened on this file rather than on the address, so the secret never
// appears on a command line.
std::string LaunchPage(std::string_view address);

// Whether the Cookie header of `request` holds `name` with exactly `value`
// (compared in constant time).
bool CarriesCookie(const HttpRequest& request, std::string_view name, std::string_view value);

}  // namespace corvane::server
