#include "server/admission.h"

namespace corvane::server {

namespace {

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

}  // namespace

std::string Admission::Address() const {
  return "http://" + host_ + "/#" + std::string(kTokenFragment) + "=" + token_;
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

}  // namespace corvane::server
