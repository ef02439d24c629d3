// The update check: whether the maker's service names a newer version than
// the one running, and whether it has a notice for every user.
//
// The service is asked at most once per six hours: the cached answer is
// replaced (with one that names only the running version) before each
// request, so a service that fails or is slow is not asked again for six
// hours either. With no service address set nothing is ever asked.
//
// Thread-safe: one lock guards the cached answer and is held across the
// request, so callers that come during a check wait for it and share its
// answer (the request is bounded by its 8-second time-out).
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "net/http_client.h"

namespace corvane::update {

struct Info {
  std::string current;  // the running version
  std::string latest;   // the newest version the service names
  std::string url;      // where to get it; only an https address is kept
  std::string notes;    // about the new version
  std::string notice;   // for every user, newer version or not
  bool newer = false;   // latest is newer than current
  // No update service is set, so nothing was asked; the editor says that
  // updates are not checked rather than that this is the newest version.
  bool no_service = false;
  bool operator==(const Info&) const = default;
};

// The answer of /api/update: current, then latest, url, notes and notice
// when not empty, then newer, then no_service only when it is true.
nlohmann::ordered_json InfoJSON(const Info& info);

// Whether version `a` is older than `b`: compared part by part at ".",
// each part the whole number it holds (surrounding white space ignored;
// a missing part, or one that is not a whole number, counts as 0).
bool Less(std::string_view a, std::string_view b);

// The version of this build: the project's version, or "dev" for a
// development build or one made from a checkout with local changes.
// CORVANE_TEST_VERSION, when set, stands in for it (browser tests).
std::string BuildVersion();

// What the service's answer to /latest (a body served with status 200)
// tells a program of `version`: `latest`, `notes` and `notice` from the
// object's texts of those names ("version" for latest; keys in any
// letter case, the first of each name wins), `url` only when it is an
// https address, and whether latest is newer. nullopt when the body
// nests too deep or is not a JSON object.
std::optional<Info> DecodeLatest(std::string_view body, const std::string& version);

using EndpointFn = std::function<std::string()>;
using Clock = std::function<std::chrono::steady_clock::time_point()>;

inline constexpr std::chrono::hours kCacheLife{6};

class Checker {
 public:
  // `endpoint` gives the service's base address at each check (empty:
  // nothing is asked); "/latest" is added to it.
  Checker(std::shared_ptr<net::Client> client, EndpointFn endpoint, std::string version,
          Clock clock = std::chrono::steady_clock::now);

  Info Check();
  // The whole-request time-out (8 seconds); tests shorten it.
  void SetTimeout(std::chrono::milliseconds timeout);

 private:
  // Fills `info` from the service's answer; leaves it as it is when the
  // request fails or the answer is not understood.
  void Ask(const std::string& endpoint, std::chrono::milliseconds timeout, Info& info) const;

  const std::shared_ptr<net::Client> client_;
  const EndpointFn endpoint_;
  const std::string version_;
  const Clock clock_;

  std::mutex mu_;
  // Guarded by mu_.
  std::optional<Info> cached_;
  std::chrono::steady_clock::time_point made_;
  std::chrono::milliseconds timeout_{8000};
};

}  // namespace corvane::update
