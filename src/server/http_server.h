// The local HTTP server: a listener on 127.0.0.1 and the adapter between
// the HTTP library and the framework-neutral HttpRequest and HttpReply.
//
// The adapter keeps the guard in charge of every request: it asks the
// guard before any body is read, reads bodies through its own cap of
// kBodyLimit (marking HttpRequest::body_too_large when a body is cut,
// whatever its framing or content encoding), ignores Range and
// Accept-Encoding so every answer leaves exactly as the handler wrote it,
// and gives every answer EveryAnswerHeaders.
//
// Each connection is served by a loop of our own (connection.h): every
// request head must arrive within a deadline and fit ConnectionLimits'
// head limit (a larger one is answered 431 and the connection closed), and
// an idle connection closes after a short time. A connection stays open
// for a next request only when the guard let the request through and its
// body was read whole; after a refusal, a cut body or any error the
// answer carries "Connection: close" and the connection ends, so body
// bytes left unread are never taken for a next request. Each connection
// is served on a worker of its own, so no request waits behind held
// connections; their number is capped below the open-file limit (raised to
// its hard limit at Listen), and a connection past the cap closes the
// longest-waiting one that never carried the token first
// (connection_table.h). The handler must be safe for that many threads.
//
// Listen binds with SO_REUSEADDR only, so another process cannot share
// the port. Serve blocks until Stop; Stop may be called from any thread,
// before or during Serve. Destroy the server only after Serve has
// returned (or when it never ran).
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "base/error.h"
#include "server/connection.h"
#include "server/handler.h"
#include "server/http_types.h"

namespace corvane::server {

class LoopbackServer;

// Most connections held at once, whatever the open-file limit allows;
// each holds one mostly sleeping thread.
inline constexpr size_t kMaxConnections = 4096;

class HttpServer {
 public:
  // Refuses a request (the reply) or lets it through (nullopt).
  using GuardFn = std::function<std::optional<HttpReply>(const HttpRequest&)>;

  // Binds 127.0.0.1:`port`; when that fails for any reason (taken, out of
  // range, 0), a free port chosen by the system. Fails only when no port
  // can be bound, with the system's reason as the cause. `limits` bound
  // what each connection may hold; tests shorten them.
  static Result<std::unique_ptr<HttpServer>> Listen(int port, const ConnectionLimits& limits = {});
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  int port() const { return port_; }
  // The listening address as the Host header must name it.
  std::string host() const { return "127.0.0.1:" + std::to_string(port_); }
  std::string address() const { return "http://" + host() + "/"; }

  // Serves every connection with `handler` until Stop. Fails when the
  // listener breaks for another reason than Stop.
  Result<void> Serve(const Handler& handler);
  // The same with the guard and the full answer as functions: `guard` is
  // asked before a body is read; whatever passes goes to `serve` (which
  // may guard again). Serve(Handler) is this with the handler's own two.
  Result<void> Serve(GuardFn guard, RouteFn serve);

  // Makes Serve return once the requests in progress are answered; a
  // later Serve returns at once.
  void Stop();

 private:
  HttpServer(std::unique_ptr<LoopbackServer> server, int port);

  const std::unique_ptr<LoopbackServer> server_;
  const int port_;
};

}  // namespace corvane::server
