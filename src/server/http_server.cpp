// The only program source that sees the HTTP library. What the library
// would do on its own (answer Expect: 100-continue, serve byte ranges,
// compress, read bodies without a limit, keep a connection alive past a
// refused body) is switched off or routed through the guard here; see
// http_server.h.
#include "server/http_server.h"

#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/text.h"
#include "server/connection.h"
#include "server/connection_table.h"
#include "server/guard.h"
#include "server/worker_pool.h"

namespace corvane::server {

using httplib::Server;

namespace {

// Set while a request is served on this worker thread: whether its
// connection may carry another request. The adapter decides (it alone
// knows whether the guard let the request through and whether its body
// was read whole) and the connection loop, on the same thread, obeys.
thread_local bool* t_keep_alive = nullptr;
// Set when the guard let through a request that needed the token, so the
// connection that carried it is kept before others when many are open.
thread_local bool t_token_seen = false;

// The library's Stream over one of our connections, so the library parses
// only heads that our connection already read whole, within its limits.
class ConnectionStream final : public httplib::Stream {
 public:
  explicit ConnectionStream(Connection& connection) : connection_(connection) {}

  bool is_readable() const override { return connection_.Readable(); }
  bool is_writable() const override { return true; }  // Write waits itself
  ssize_t read(char* ptr, size_t size) override { return connection_.Read(ptr, size); }
  ssize_t write(const char* ptr, size_t size) override { return connection_.Write(ptr, size); }
  void get_remote_ip_and_port(std::string& ip, int& port) const override { Address(::getpeername, ip, port); }
  void get_local_ip_and_port(std::string& ip, int& port) const override { Address(::getsockname, ip, port); }
  socket_t socket() const override { return connection_.fd(); }

 private:
  template <class Fn>
  void Address(Fn query, std::string& ip, int& port) const {
    sockaddr_in addr{};
    socklen_t len = sizeof addr;
    if (query(connection_.fd(), reinterpret_cast<sockaddr*>(&addr), &len) != 0 || addr.sin_family != AF_INET)
      return;
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &addr.sin_addr, text, sizeof text);
    ip = text;
    port = ntohs(addr.sin_port);
  }

  Connection& connection_;
};

// What the server answers itself to a head it will not parse.
std::string HeadRefusal(int status, std::string_view reason, std::string_view text) {
  HttpReply reply = PlainRefusal(status, text);
  std::string out = "HTTP/1.1 " + std::to_string(status) + " " + std::string(reason) + "\r\n";
  for (const auto& [name, value] : reply.headers) out += name + ": " + value + "\r\n";
  for (const auto& [name, value] : EveryAnswerHeaders()) out += name + ": " + value + "\r\n";
  out += "Content-Type: " + reply.content_type + "\r\n";
  out += "Content-Length: " + std::to_string(reply.body.size()) + "\r\nConnection: close\r\n\r\n";
  return out + reply.body;
}

// The library's pool interface over ours.
class PoolQueue final : public httplib::TaskQueue {
 public:
  explicit PoolQueue(size_t max_threads) : pool_(max_threads) {}
  void enqueue(std::function<void()> fn) override { pool_.Enqueue(std::move(fn)); }
  void shutdown() override { pool_.Shutdown(); }

 private:
  WorkerPool pool_;
};

}  // namespace

// The library's server with access to its listening socket, so it can be
// closed whether or not the accept loop has started (the library's stop()
// does nothing before that), and given a longer backlog than the library's
// 5, which a page loading many icons at once would exceed. Each accepted
// connection is served by our own loop (ServeConnection), which reads
// request heads under deadlines and limits that the library has no
// setting for, and keeps a connection open only when that is safe.
class LoopbackServer : public Server {
 public:
  LoopbackServer(const ConnectionLimits& limits, size_t max_connections)
      : limits_(limits), table_(max_connections), stop_fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
  ~LoopbackServer() override {
    CloseListener();
    if (stop_fd_ >= 0) ::close(stop_fd_);
  }

  void CloseListener() {
    // Wakes every connection waiting for a request, so stopping does not
    // wait out their idle time.
    if (stop_fd_ >= 0) {
      uint64_t one = 1;
      (void)!::write(stop_fd_, &one, sizeof one);
    }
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

 private:
  // Unregisters a connection before its socket closes, so the table never
  // shuts down a descriptor that was reused meanwhile.
  struct Leave {
    ConnectionTable& table;
    ConnectionTable::Slot slot;
    ~Leave() { table.Remove(slot); }
  };

  bool process_and_close_socket(socket_t sock) override {
    ConnectionTable::Slot slot;
    if (!table_.Admit(sock, &slot)) {
      ::close(sock);
      return true;
    }
    Connection connection(sock, stop_fd_, limits_);
    Leave leave{table_, slot};
    ServeConnection(connection, slot);
    return true;
  }

  void ServeConnection(Connection& connection, ConnectionTable::Slot slot) {
    ConnectionStream stream(connection);
    for (int served = 0; served < limits_.max_requests; ++served) {
      table_.Waiting(slot);
      switch (connection.AwaitHead()) {
        case Connection::Head::kGone:
          return;
        case Connection::Head::kTooLarge:
          connection.WriteAll(
              HeadRefusal(431, "Request Header Fields Too Large", "request header fields too large"));
          connection.Finish();
          return;
        case Connection::Head::kMalformed:
          connection.WriteAll(HeadRefusal(400, "Bad Request", "bad request"));
          connection.Finish();
          return;
        case Connection::Head::kReady:
          break;
      }
      table_.Serving(slot);
      bool keep_alive = false;
      bool client_closes = false;
      bool last = served + 1 == limits_.max_requests;
      t_keep_alive = &keep_alive;
      t_token_seen = false;
      bool written = process_request(stream, last, client_closes, nullptr);
      t_keep_alive = nullptr;
      if (t_token_seen) table_.Authenticated(slot);
      if (!written || !keep_alive || client_closes || last) {
        connection.Finish();
        return;
      }
    }
  }

  const ConnectionLimits limits_;
  ConnectionTable table_;
  const int stop_fd_;
};

namespace {

constexpr const char* kLoopback = "127.0.0.1";
constexpr size_t kSpareWorkers = 64;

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
  for (const auto& [name, value] : req.params) out.query.emplace(name, value);
  return out;
}

void Write(HttpReply reply, httplib::Response& res) {
  res.status = reply.status;
  for (auto& [name, value] : reply.headers) res.set_header(name, value);
  for (const auto& [name, value] : EveryAnswerHeaders()) {
    if (!res.has_header(name.c_str())) res.set_header(name, value);
  }
  if (!reply.content_type.empty()) res.set_header("Content-Type", reply.content_type);
  res.body = std::move(reply.body);
}

// Whether the connection may carry the next request after this one. Only
// a request the guard let through, whose body was read whole (or that had
// none), leaves the connection in a known state; after anything else the
// unread rest could be parsed as a request, so the answer says "close" and
// the connection ends.
void NextRequest(const httplib::Request& req, bool allowed) {
  if (t_keep_alive != nullptr) *t_keep_alive = allowed;
  if (!allowed) {
    httplib::Request& steered = Steer(req);
    steered.headers.erase("Connection");
    steered.set_header("Connection", "close");
  }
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
      NextRequest(req, false);
      Write(std::move(*refusal), res);
      return Server::HandlerResponse::Handled;
    }
    t_token_seen = NeedsToken(request.path);
    Framing body = BodyFraming(req);
    if (body.present && body.readable && TakesBody(req)) return Server::HandlerResponse::Unhandled;
    // A body left unread counts as one cut off; the connection ends with
    // this answer, so its bytes are never parsed as a request.
    request.body_too_large = body.present;
    NextRequest(req, !body.present);
    Write(serve_(request), res);
    return Server::HandlerResponse::Handled;
  }

  // Requests with a body that passed the guard in PreRoute.
  void ReadAndServe(const httplib::Request& req, httplib::Response& res,
                    const httplib::ContentReader& reader) const {
    HttpRequest request = Convert(req);
    ReadBody(reader, &request);
    NextRequest(req, !request.body_too_large);
    Write(serve_(request), res);
  }

  // Without this the library answers "100 Continue" to anything, and the
  // client sends its body before the guard has looked at the request.
  int ExpectContinue(const httplib::Request& req, httplib::Response& res) const {
    Normalise(Steer(req));
    std::optional<HttpReply> refusal = guard_(Convert(req));
    if (!refusal) return 100;
    NextRequest(req, false);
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
  try {
    // Whatever went wrong, what is left of the request is unknown.
    NextRequest(req, false);
    if (!res.body.empty()) return Server::HandlerResponse::Unhandled;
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

Result<std::unique_ptr<HttpServer>> HttpServer::Listen(int port, const ConnectionLimits& limits) {
  // A worker per connection, and a few more, so a connection admitted past
  // the cap always finds one to close another.
  const size_t connections = ConnectionCapFromFileLimit(kMaxConnections);
  auto server = std::make_unique<LoopbackServer>(limits, connections);
  server->set_socket_options(ReuseAddressOnly);
  server->set_payload_max_length(kBodyLimit);
  // Only what the Keep-Alive answer header says; the connection loop
  // applies the limits itself.
  server->set_keep_alive_max_count(static_cast<size_t>(limits.max_requests));
  server->set_keep_alive_timeout(std::chrono::duration_cast<std::chrono::seconds>(limits.idle).count());
  server->new_task_queue = [connections] { return new PoolQueue(connections + kSpareWorkers); };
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
