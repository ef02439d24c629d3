#include "base/json.h"

namespace corvane {

std::string EscapeHTMLInJSON(std::string encoded) {
  if (encoded.find_first_of("<>&") == std::string::npos) return encoded;
  std::string out;
  out.reserve(encoded.size() + 32);
  for (char c : encoded) {
    switch (c) {
      case '<': out += "\\u003c"; break;
      case '>': out += "\\u003e"; break;
      case '&': out += "\\u0026"; break;
      default: out += c;
    }
  }
  return out;
}

}  // namespace corvane
