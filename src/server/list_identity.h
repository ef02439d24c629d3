// The identity of a value: a fingerprint of its whole content (every key
// and value, bookkeeping keys included), 128 bits, so two lists with the
// same identity hold the same content. Caches of per-list results are
// keyed by it.
//
// Pure functions; thread-safe on trees nobody is changing.
#pragma once

#include <compare>
#include <cstdint>
#include <string_view>
#include <vector>

#include "model/items.h"

namespace corvane::server {

struct ListIdentity {
  uint64_t a = 0, b = 0;
  auto operator<=>(const ListIdentity&) const = default;
};

ListIdentity IdentityOf(const model::Value& value);
// The identity of a sequence of identities, such as a whole layout's.
ListIdentity IdentityOf(const std::vector<ListIdentity>& parts);

}  // namespace corvane::server
