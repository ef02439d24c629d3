/*
 * Sends HTTP requests through libcurl and answers questions about addresses with the same URL
 * parser. Parse fills a UrlHandle and applies the scheme and host rule; Send then gives that very
 * handle to curl, so the address is not read a second time. The reply body gathers in a Sink up to
 * the request's cap. A reply with any HTTP status is a success; errors are for refused addresses
 * and failed transfers.
 */
#include "net/http_client.h"

#include <curl/curl.h>

#include <mutex>

#include "base/text.h"
#include "net/address.h"

namespace corvane::net {

namespace {

// Owns its CURLU, so it is passed by reference: a copy would free the same handle twice. The
// handle is null when curl has no memory, which Parse checks before using it.
struct UrlHandle {
  CURLU* url = curl_url();
  ~UrlHandle() { curl_url_cleanup(url); }
  // One part of the address, lower-cased; empty when it is absent.
  std::string Part(CURLUPart part) const {
    char* value = nullptr;
    if (curl_url_get(url, part, &value, 0) != CURLUE_OK || value == nullptr) return "";
    std::string text = LowerASCII(value);
    curl_free(value);
    return text;
  }
};

// The host as curl will connect to it: the checked address is the one
// fetched, so no parser of ours can disagree with curl's about the host.
Result<void> CheckParsed(const UrlHandle& handle) {
  std::string scheme = handle.Part(CURLUPART_SCHEME);
  std::string host = handle.Part(CURLUPART_HOST);
  if (scheme != "http" && scheme != "https") return Error("the address is not an http or https address");
  if (host.empty()) return Error("the address names no host");
  // The host has to match whole. Part has lower-cased it, so LOCALHOST passes, while
  // 127.0.0.1.example.net does not.
  if (scheme == "https" || host == "127.0.0.1" || host == "localhost") return {};
  return Error("an address on another computer is used only over https");
}

std::string HostOfParsed(const UrlHandle& handle) { return handle.Part(CURLUPART_HOST); }

Result<void> Parse(UrlHandle& handle, std::string_view url) {
  if (handle.url == nullptr) return Error("out of memory");
  if (HasControlCharacter(url)) return Error("the address holds control characters");
  std::string text(url);
  // With no flags set, curl does not guess a missing scheme, so such an address is refused. When
  // only CheckParsed refuses, the handle keeps the parts it read, and ShownAddress and HostOf rely
  // on that.
  if (curl_url_set(handle.url, CURLUPART_URL, text.c_str(), 0) != CURLUE_OK) {
    return Error("the address could not be read");
  }
  return CheckParsed(handle);
}

struct Sink {
  std::string body;
  size_t cap = 0;
  bool overflow = false;
};

size_t Collect(char* data, size_t size, size_t count, void* user) {
  Sink* sink = static_cast<Sink*>(user);
  size_t bytes = size * count;
  // A body of exactly `cap` bytes is accepted. With a cap of 1000 and 900 bytes held, a chunk of
  // 200 is dropped whole and the transfer ends.
  if (sink->body.size() + bytes > sink->cap) {
    sink->overflow = true;
    return 0;  // curl ends the transfer with a write error
  }
  sink->body.append(data, bytes);
  return bytes;
}

class Curl final : public Client {
 public:
  Curl() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  }

  Result<Reply> Send(const Request& request) override {
    UrlHandle url;
    TRY(Parse(url, request.url));
    CURL* curl = curl_easy_init();
    if (curl == nullptr) return Error("the HTTP client could not start");
    // From here to the two clean-up calls after the transfer there must be no early return, or the
    // header list and the curl handle would leak.
    curl_slist* headers = nullptr;
    for (const auto& [name, value] : request.headers) {
      // An empty value removes a header curl would add ("Expect:").
      std::string line = value.empty() ? name + ":" : name + ": " + value;
      headers = curl_slist_append(headers, line.c_str());
    }
    Sink sink{"", request.max_body, false};
    // curl uses this handle without copying it, so `url` has to outlive the transfer.
    curl_easy_setopt(curl, CURLOPT_CURLU, url.url);
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    // A redirect would lead to an address CheckParsed has not seen, so a 302 is returned to the
    // caller as an ordinary reply.
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    // The loopback services of tests and local model servers are never
    // reached through a proxy the environment names.
    curl_easy_setopt(curl, CURLOPT_NOPROXY, "127.0.0.1,localhost");
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeout.count()));
    // Stops early when the service announces a larger body; Collect enforces the cap when no
    // length is announced.
    curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(request.max_body));
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Collect);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &sink);
    if (!request.user_agent.empty()) curl_easy_setopt(curl, CURLOPT_USERAGENT, request.user_agent.c_str());
    if (headers != nullptr) curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    if (request.method == "POST") {
      curl_easy_setopt(curl, CURLOPT_POST, 1L);
      // curl keeps only the pointer, so request.body must stay unchanged until the transfer ends.
      // The explicit size lets the body hold zero bytes.
      curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request.body.data());
      curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
    }
    CURLcode code = curl_easy_perform(curl);
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
    // Tested before the general case, because an overflow reaches us as a plain write error whose
    // text would not mention the size.
    if (sink.overflow || code == CURLE_FILESIZE_EXCEEDED) return Error("the reply was larger than expected");
    if (code == CURLE_OPERATION_TIMEDOUT) return Error("the service did not answer in time");
    if (code != CURLE_OK) return Error(curl_easy_strerror(code));
    return Reply{status, std::move(sink.body)};
  }
};

}  // namespace

std::shared_ptr<Client> CurlClient() { return std::make_shared<Curl>(); }

Result<void> CheckAddress(std::string_view url) {
  UrlHandle handle;
  return Parse(handle, url);
}

std::string QueryEscape(std::string_view text) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (char c : text) {
    // Unsigned, so that bytes from 0x80 up do not become negative table indexes. 0xC3 gives 12 and
    // 3, written %C3.
    unsigned char u = static_cast<unsigned char>(c);
    bool plain = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '-' ||
                 u == '.' || u == '_' || u == '~';
    if (plain) {
      out.push_back(c);
    } else {
      out.push_back('%');
      out.push_back(kHex[u >> 4]);
      out.push_back(kHex[u & 15]);
    }
  }
  return out;
}

std::string ShownAddress(std::string_view url) {
  UrlHandle handle;
  (void)Parse(handle, url);  // an address refused for its scheme is still shown
  std::string scheme = handle.Part(CURLUPART_SCHEME), host = handle.Part(CURLUPART_HOST);
  if (scheme.empty() || host.empty()) return "";
  std::string port = handle.Part(CURLUPART_PORT);
  return scheme + "://" + host + (port.empty() ? "" : ":" + port);
}

std::string HostOf(std::string_view url) {
  UrlHandle handle;
  (void)Parse(handle, url);
  // A refused address can still yield its host, so a non-empty result does not mean that
  // CheckAddress would accept it.
  return HostOfParsed(handle);
}

std::string JoinEndpoint(std::string_view base, std::string_view path) {
  while (!base.empty() && base.back() == '/') base.remove_suffix(1);
  return std::string(base) + std::string(path);
}

}  // namespace corvane::net
