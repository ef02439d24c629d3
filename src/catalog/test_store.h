// Test helper: the lookup service's answer, as the fake service on
// loopback gives it, for the ids a request asked about. `genre_of` says
// each id's genre ("" for an id the store does not know); each result is
// named `name_prefix` plus its id.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "net/test_service.h"

namespace corvane::catalog::testing {

inline net::testing::Answer LookupAnswer(const net::testing::Seen& seen,
                                         const std::function<std::string(const std::string&)>& genre_of,
                                         std::string_view name_prefix = "") {
  nlohmann::json results = nlohmann::json::array();
  for (const std::string& id : net::testing::SplitCommas(net::testing::QueryValue(seen.target, "bundleId"))) {
    std::string genre = genre_of(id);
    if (genre.empty()) continue;
    results.push_back({{"bundleId", id}, {"trackName", std::string(name_prefix) + id}, {"primaryGenreName", genre}});
  }
  return {200, nlohmann::json{{"resultCount", results.size()}, {"results", results}}.dump()};
}

}  // namespace corvane::catalog::testing
