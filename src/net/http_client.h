// Requests to services outside the program: the App Store lookup, the
// update service and the planners.
//
// Every request has a whole-request time-out and a cap on the reply body;
// TLS certificates and host names are verified; redirects are not
// followed. An address is used only over https unless its host is the
// loopback address (127.0.0.1 or localhost), where tests and local model
// servers run: checking the address before anything is sent keeps a
// hand-edited setting from sending the user's app list in the clear.
//
// Callers hold a Client so that tests can put a fake in its place; the
// real one is CurlClient(). Thread-safe: each request uses its own handle.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"

namespace corvane::net {

struct Request {
  std::string url = "";
  std::string method = "GET";  // "GET" or "POST"
  std::vector<std::pair<std::string, std::string>> headers = {};
  std::string body = "";  // sent with POST
  std::string user_agent = "";
  std::chrono::milliseconds timeout{20000};
  size_t max_body = 4u << 20;
};

struct Reply {
  long status = 0;
  std::string body;
};

class Client {
 public:
  virtual ~Client() = default;
  // The reply, whatever its status; an error when the address is refused,
  // nothing could be sent or received, the time-out passed or the body
  // grew past the cap. Error texts are technical and name no secret.
  virtual Result<Reply> Send(const Request& request) = 0;
};

// The client over libcurl.
std::shared_ptr<Client> CurlClient();

// Whether `url` may be asked: an http or https address with a host, and
// https unless the host is 127.0.0.1 or localhost. The error says why not.
Result<void> CheckAddress(std::string_view url);

// `text` escaped for a query value: letters, digits, "-", ".", "_" and "~"
// as they are, every other byte as %XX.
std::string QueryEscape(std::string_view text);

// `base` without trailing slashes, then `path`.
std::string JoinEndpoint(std::string_view base, std::string_view path);

}  // namespace corvane::net
