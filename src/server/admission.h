// Who may open the editor. Nothing a browser sends by itself admits it:
// browsers send a host's cookies to all of its ports, and every port of
// 127.0.0.1 is the same site, so a cookie would let any other local
// service in. The printed address instead carries the session token in
// its fragment, which a browser never sends to a server; the page takes it
// from there into its origin's Web Storage (kept per scheme, host and
// port, so only pages this port serves can read it) and sends it with
// every request that reaches the phone's data: the API, the icons, the
// icon set and the wallpaper. The page itself and its scripts hold no
// secret and are served to anyone who can reach the port.
//
// Immutable; safe to share between threads.
#pragma once

#include <string>
#include <string_view>

namespace corvane::server {

// The fragment key of the printed address that holds the token.
inline constexpr std::string_view kTokenFragment = "token";

class Admission {
 public:
  // `host` is the listener ("127.0.0.1:<port>"); `token` the session's.
  Admission(std::string host, std::string token) : host_(std::move(host)), token_(std::move(token)) {}

  const std::string& host() const { return host_; }
  const std::string& token() const { return token_; }
  // The address to print and to open: "http://<host>/#token=<token>". It
  // stays valid for the whole run, so opening it again always works.
  std::string Address() const;

 private:
  std::string host_;
  std::string token_;
};

// The one-use launch file: a page that forwards to `address`. The browser
// is opened on this file rather than on the address, so the secret never
// appears on a command line.
std::string LaunchPage(std::string_view address);

}  // namespace corvane::server
