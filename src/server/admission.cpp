#include "server/admission.h"

#include "base/random.h"
#include "server/guard.h"

namespace corvane::server {

namespace {

constexpr size_t kSecretBytes = 32;

std::string PortOf(std::string_view host) {
  size_t colon = host.rfind(':');
  return std::string(colon == std::string_view::npos ? host : host.substr(colon + 1));
}

// Characters that could end an attribute value or start markup in the
// launch page; the address never holds them, but the page is HTML.
std::string EscapeAttribute(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

HttpReply HtmlReply(int status, std::string body) {
  HttpReply reply;
  reply.status = status;
  reply.content_type = "text/html; charset=utf-8";
  reply.body = std::move(body);
  reply.headers.emplace_back("Cache-Control", "no-store");
  return reply;
}

std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

}  // namespace

Result<Admission> Admission::Create(std::string_view host) {
  std::string secret = HexLower(TRY(SecureRandomBytes(kSecretBytes)));
  std::string cookie = HexLower(TRY(SecureRandomBytes(kSecretBytes)));
  return Admission(std::string(host), std::move(secret), std::move(cookie));
}

Admission::Admission(std::string host, std::string secret, std::string cookie_value)
    : host_(std::move(host)),
      secret_(std::move(secret)),
      cookie_name_("corvane-" + PortOf(host_)),
      cookie_value_(std::move(cookie_value)) {}

std::string Admission::Address() const {
  return "http://" + host_ + "/?" + std::string(kSecretParameter) + "=" + secret_;
}

bool Admission::CarriesSecret(const HttpRequest& request) const {
  auto it = request.query.find(std::string(kSecretParameter));
  return it != request.query.end() && SameSecret(it->second, secret_);
}

bool Admission::Admitted(const HttpRequest& request) const {
  return CarriesCookie(request, cookie_name_, cookie_value_);
}

HttpReply Admission::Admit(const HttpRequest& request) const {
  std::string site = request.Header("sec-fetch-site");
  HttpReply reply;
  if (site == "none" || site == "same-origin") {
    reply.status = 303;
    reply.content_type = "text/plain; charset=utf-8";
    reply.body = "See /\n";
    reply.headers.emplace_back("Location", "/");
    reply.headers.emplace_back("Cache-Control", "no-store");
  } else {
    reply = HtmlReply(200,
                      "<!doctype html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
                      "<meta http-equiv=\"refresh\" content=\"0; url=/\">\n<title>Corvane</title>\n</head>\n"
                      "<body>\n<p><a href=\"/\">Open the editor</a></p>\n</body>\n</html>\n");
  }
  reply.headers.emplace_back("Set-Cookie",
                             cookie_name_ + "=" + cookie_value_ + "; Path=/; HttpOnly; SameSite=Strict");
  return reply;
}

HttpReply ClosedPage() {
  return HtmlReply(403,
                   "<!doctype html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
                   "<title>Corvane</title>\n</head>\n<body>\n<h1>Corvane</h1>\n"
                   "<p>To open the editor, open the address that Corvane printed when it started.</p>\n"
                   "</body>\n</html>\n");
}

std::string LaunchPage(std::string_view address) {
  const std::string target = EscapeAttribute(address);
  std::string page = "<!doctype html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n";
  page += "<meta name=\"referrer\" content=\"no-referrer\">\n";
  page += "<meta http-equiv=\"refresh\" content=\"0; url=" + target + "\">\n";
  page += "<title>Corvane</title>\n</head>\n<body>\n";
  page += "<p><a href=\"" + target + "\">Open the editor</a></p>\n</body>\n</html>\n";
  return page;
}

bool CarriesCookie(const HttpRequest& request, std::string_view name, std::string_view value) {
  std::string header = request.Header("cookie");
  std::string_view rest = header;
  bool found = false;
  while (!rest.empty()) {
    size_t end = rest.find(';');
    std::string_view pair = TrimBlanks(rest.substr(0, end));
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    size_t equals = pair.find('=');
    if (equals == std::string_view::npos || TrimBlanks(pair.substr(0, equals)) != name) continue;
    // Every cookie of that name is compared, so timing does not tell
    // which one matched.
    found = SameSecret(TrimBlanks(pair.substr(equals + 1)), value) || found;
  }
  return found;
}

}  // namespace corvane::server
