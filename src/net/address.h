// Addresses as they may be shown to the user or named in a label: only
// the parts that carry no secret. Read with the same parser the HTTP
// client uses (http_client.h), so what is shown is what is asked.
#pragma once

#include <string>
#include <string_view>

namespace corvane::net {

// Scheme, host and port only, so no name, password, path or query that
// may carry a secret is shown. Empty when `url` cannot be read.
std::string ShownAddress(std::string_view url);

// The host of `url`, lower-cased; empty when it cannot be read.
std::string HostOf(std::string_view url);

}  // namespace corvane::net
