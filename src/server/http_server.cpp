// The only program source that sees the HTTP library. What the library
// would do on its own (answer Expect: 100-continue, serve byte ranges,
// compress, read bodies without a limit, keep a connection alive past a
// refused body) is switched off or routed through the guard here; see
// http_server.h.
#include "server/http_server.h"

#include <httplib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/text.h"

namespace corvane::server {

using httplib::Server;

// The library's server with access to its listening socket, so it can be
// closed whether or not the accept loop has started (the library's stop()
// does nothing before that), and given a longer backlog than the library's
// 5, which a page loading many icons at once would exceed.
class LoopbackServer : public Server {
 public:
  ~LoopbackServer() override { CloseListener(); }

  void CloseListener() {
    socket_t sock = svr_sock_.exchange(INVALID_SOCKET);
    if (sock == INVALID_SOCKET) return;
    // shutdown wakes an accept() blocked on the socket; close alone does not.
    ::shutdown(sock, SHUT_RDWR);
    ::close(sock);
  }

  void RaiseBacklog() {
    socket_t sock = svr_sock_;
    if (sock != INVALID_SOCKET) ::listen(sock, SOMAXCONN);
  }
};

namespace {

constexpr const char* kLoopback = "127.0.0.1";

// The default options add SO_REUSEPORT, which lets a second process bind
// the same port and receive part of our connections.
void ReuseAddressOnly(socket_t sock) {
  int yes = 1;
  ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
}

// The library's request object is not const behind the reference its
// handlers get; changing it is how the adapter steers the library.
httplib::Request& Steer(const httplib::Request& req) { return const_cast<httplib::Request&>(req); }

// Answers leave byte for byte as the handler wrote them: no ranges cut a
// JSON answer and no compression changes it.
void Normalise(httplib::Request& req) {
  req.ranges.clear();
  req.headers.erase("Accept-Encoding");
}

HttpRequest Convert(const httplib::Request& req) {
  HttpRequest out;
  out.method = req.method;
  out.path = req.path;
  // Equal names keep their arrival order in the library's multimap, so
  // emplace keeps the first of duplicates.
  for (const auto& [name, value] : req.headers) out.headers.emplace(LowerASCII(name), value);
  return out;
}

void Write(HttpReply reply, httplib::Response& res) {
  res.status = reply.status;
  for (auto& [name, value] : reply.headers) res.set_header(name, value);
  if (!reply.content_type.empty()) res.set_header("Content-Type", reply.content_type);
  res.body = std::move(reply.body);
}

// How the request's body is framed, as far as the library can read it.
struct Framing {
  bool present = false;   // some body follows the headers
  bool readable = false;  // the library can find where it ends
};

Framing BodyFraming(const httplib::Request& req) {
  std::string encoding = req.get_header_value("Transfer-Encoding");
  if (!encoding.empty()) return {true, LowerASCII(encoding) == "chunked"};
  if (!req.has_header("Content-Length")) return {};
  std::string length = req.get_header_value("Content-Length");
  bool digits = !length.empty() && length.find_first_not_of("0123456789") == std::string::npos;
  if (!digits) return {true, false};
  return {length.find_first_not_of('0') != std::string::npos, true};
}

// Only these methods have content-reader routes in the library; multipart
// bodies are left out because the library's plain reader cannot read them,
// and no route that passes the guard with one reads its body.
bool TakesBody(const httplib::Request& req) {
  const std::string& m = req.method;
  bool method = m == "POST" || m == "PUT" || m == "PATCH" || m == "DELETE";
  return method && !req.is_multipart_form_data();
}

const char* ReasonFor(int status) {
  switch (status) {
    case 400:
      return "bad request";
    case 404:
      return "404 page not found";
    case 413:
      return "request too large";
    case 414:
      return "uri too long";
    case 416:
      return "range not satisfiable";
    case 500:
      return "internal server error";
    default:
      return "request refused";
  }
}

// The body through the reader, cut at kBodyLimit. A body that stops early
// (the cap, the library's own length limit, a broken connection) counts
// as cut off; its bytes are dropped.
void ReadBody(const httplib::ContentReader& reader, HttpRequest* request) {
  bool complete = reader([request](const char* data, size_t size) {
    if (size > kBodyLimit - request->body.size()) return false;
    request->body.append(data, size);
    return true;
  });
  if (!complete) {
    request->body_too_large = true;
    request->body.clear();
  }
}

class Adapter {
 public:
  Adapter(HttpServer::GuardFn guard, RouteFn serve) : guard_(std::move(guard)), serve_(std::move(serve)) {}

  // Every request comes here before its body is read.
  Server::HandlerResponse PreRoute(const httplib::Request& req, httplib::Response& res) const {
    Normalise(Steer(req));
    HttpRequest request = Convert(req);
    if (std::optional<HttpReply> refusal = guard_(request)) {
      Write(std::move(*refusal), res);
      return Server::HandlerResponse::Handled;
    }
    Framing body = BodyFraming(req);
    if (body.present && body.readable && TakesBody(req)) return Server::HandlerResponse::Unhandled;
    // A body left unread counts as one cut off; the connection ends with
    // this answer, so its bytes are never parsed as a request.
    request.body_too_large = body.present;
    Write(serve_(request), res);
    return Server::HandlerResponse::Handled;
  }

  // Requests with a body that passed the guard in PreRoute.
  void ReadAndServe(const httplib::Request& req, httplib::Response& res,
                    const httplib::ContentReader& reader) const {
    HttpRequest request = Convert(req);
    ReadBody(reader, &request);
    Write(serve_(request), res);
  }

  // Without this the library answers "100 Continue" to anything, and the
  // client sends its body before the guard has looked at the request.
  int ExpectContinue(const httplib::Request& req, httplib::Response& res) const {
    Normalise(Steer(req));
    std::optional<HttpReply> refusal = guard_(Convert(req));
    if (!refusal) return 100;
    int status = refusal->status;
    Write(std::move(*refusal), res);
    // This answer is written without the step that adds Content-Length.
    res.set_header("Content-Length", std::to_string(res.body.size()));
    return status;
  }

 private:
  const HttpServer::GuardFn guard_;
  const RouteFn serve_;
};

// The library's own refusals (malformed requests, URIs over its limit)
// arrive with an empty body; ours always carry text and pass untouched.
// Runs outside the library's try, so nothing may escape.
Server::HandlerResponse AnswerLibraryError(const httplib::Request& req, httplib::Response& res) noexcept {
  if (!res.body.empty()) return Server::HandlerResponse::Unhandled;
  try {
    Normalise(Steer(req));
    res.headers.clear();
    Write(PlainRefusal(res.status, ReasonFor(res.status)), res);
    return Server::HandlerResponse::Handled;
  } catch (...) {
    return Server::HandlerResponse::Unhandled;
  }
}

// The backstop for a route that throws: a plain 500 that says nothing of
// the exception, rather than the library's header carrying its text.
void AnswerException(const httplib::Request&, httplib::Response& res, std::exception_ptr) noexcept {
  try {
    res.headers.clear();
    Write(PlainRefusal(500, ReasonFor(500)), res);
  } catch (...) {
  }
}

void Install(Server& server, const Adapter& adapter) {
  server.set_pre_routing_handler(
      [&adapter](const httplib::Request& req, httplib::Response& res) { return adapter.PreRoute(req, res); });
  server.set_expect_100_continue_handler([&adapter](const httplib::Request& req, httplib::Response& res) {
    return adapter.ExpectContinue(req, res);
  });
  Server::HandlerWithContentReader read = [&adapter](const httplib::Request& req, httplib::Response& res,
                                                     const httplib::ContentReader& reader) {
    adapter.ReadAndServe(req, res, reader);
  };
  // [\s\S] rather than ".", which would miss a decoded line break in the
  // path and let the library read such a body whole, without our cap.
  const std::string every_path = "[\\s\\S]*";
  server.Post(every_path, read).Put(every_path, read).Patch(every_path, read).Delete(every_path, read);
  server.set_error_handler(Server::HandlerWithResponse(AnswerLibraryError));
  server.set_exception_handler(AnswerException);
}

}  // namespace

HttpServer::HttpServer(std::unique_ptr<LoopbackServer> server, int port)
    : server_(std::move(server)), port_(port) {}

HttpServer::~HttpServer() = default;

Result<std::unique_ptr<HttpServer>> HttpServer::Listen(int port) {
  auto server = std::make_unique<LoopbackServer>();
  server->set_socket_options(ReuseAddressOnly);
  server->set_payload_max_length(kBodyLimit);
  // One request per connection. The library keeps a connection open even
  // after answering "Connection: close", and would then parse whatever
  // body it left unread (a refused one, or one cut at the limit) as the
  // next request. On loopback a new connection costs next to nothing, and
  // no idle connection holds a worker thread.
  server->set_keep_alive_max_count(1);
  int bound = -1;
  if (port > 0 && port <= 65535 && server->bind_to_port(kLoopback, port)) bound = port;
  if (bound < 0) {
    errno = 0;
    bound = server->bind_to_any_port(kLoopback);
  }
  if (bound < 0) {
    int err = errno;
    std::string reason = err != 0 ? std::strerror(err) : "no reason given";
    return Error("The editor's local server could not start.", ErrorKind::kBare,
                 Error(std::string("bind ") + kLoopback + ":0: " + reason));
  }
  server->RaiseBacklog();
  return std::unique_ptr<HttpServer>(new HttpServer(std::move(server), bound));
}

Result<void> HttpServer::Serve(const Handler& handler) {
  return Serve([&handler](const HttpRequest& request) { return handler.Guard(request); },
               [&handler](const HttpRequest& request) { return handler.Serve(request); });
}

Result<void> HttpServer::Serve(GuardFn guard, RouteFn serve) {
  // The handlers installed below point at `adapter`; they run only inside
  // listen_after_bind, which returns before `adapter` goes away.
  Adapter adapter(std::move(guard), std::move(serve));
  Install(*server_, adapter);
  errno = 0;
  if (server_->listen_after_bind()) return {};
  int err = errno;
  return Error("The editor's local server stopped.", ErrorKind::kBare,
               Error(std::string("accept: ") + (err != 0 ? std::strerror(err) : "no reason given")));
}

void HttpServer::Stop() { server_->CloseListener(); }

}  // namespace corvane::server
