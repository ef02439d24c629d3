// The system's cryptographically secure random source.
#pragma once

#include <cstddef>
#include <string>

#include "base/error.h"

namespace corvane {

// `n` random bytes, or the source's error.
Result<std::string> SecureRandomBytes(size_t n);

// Lowercase hexadecimal text of `bytes`.
std::string HexLower(const std::string& bytes);

}  // namespace corvane
