/*
 * Draws random bytes from OpenSSL, passing its failure on as an Error, and spells bytes as hex.
 */
#include "base/random.h"

#include <openssl/err.h>
#include <openssl/rand.h>

namespace corvane {

Result<std::string> SecureRandomBytes(size_t n) {
  std::string out(n, '\0');
  // Only 1 means success; on any other result the buffer is dropped and never returned.
  if (RAND_bytes(reinterpret_cast<unsigned char*>(out.data()), static_cast<int>(n)) != 1) {
    char buf[256];
    ERR_error_string_n(ERR_get_error(), buf, sizeof buf);
    return Error(buf);
  }
  return out;
}

std::string HexLower(const std::string& bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (unsigned char c : bytes) {
    // High half first, so 0x0a becomes 0a.
    out.push_back(kDigits[c >> 4]);
    out.push_back(kDigits[c & 0x0F]);
  }
  return out;
}

}  // namespace corvane
