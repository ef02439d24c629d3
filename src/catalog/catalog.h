// The App Store category catalog: for each app, by bundle id, its name and
// primary category (genre) in the store, learned once and kept in
// catalog.json in the data folder.
//
// Genres come first from the phone itself (Seed: the installation proxy
// hands over each store app's genre), then from the store's lookup
// service for the apps the phone gave none for (Lookup), a batch of at
// most 50 ids per request with a pause between requests. Every answer is
// kept, including "the store does not know this app" (the empty entry),
// so an app is asked about once in the life of the file. A request that
// fails, answers with a status other than 200 or with something other
// than the expected JSON teaches nothing: its apps are asked again next
// time, rather than being marked unknown for ever.
//
// Thread-safe. `mu_` guards `items_` and is held only to read or store
// entries, never across a request or a pause, so Cached (folder naming,
// inside the session's edit step) never waits for the network. Lookups
// may overlap; each asks only for what was unknown when it began.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "net/http_client.h"

namespace corvane::catalog {

struct Entry {
  std::string name;   // the app's name in the store
  std::string genre;  // its primary category, as the store names it
  bool operator==(const Entry&) const = default;
};

using Entries = std::map<std::string, Entry, std::less<>>;
using ProgressFn = std::function<void(const std::string&)>;
// The lookup service's base address, read at each lookup.
using EndpointFn = std::function<std::string()>;

// How long a lookup waits; tests shorten these.
struct Timing {
  std::chrono::milliseconds request_timeout{20000};
  std::chrono::milliseconds pause{1000};  // between batches
};

inline constexpr size_t kBatch = 50;

class Catalog {
 public:
  // The catalog kept in `path` (nothing is kept on disk when it is
  // empty), with what the file holds. A missing file gives an empty
  // catalog; a damaged one is renamed aside (".damaged" appended) and the
  // catalog starts empty. Never fails.
  static std::unique_ptr<Catalog> Load(std::string path, std::shared_ptr<net::Client> client, EndpointFn endpoint);

  // Looks up the ids not yet known and saves the file. Answers each
  // distinct non-empty id of `ids` that is now known with its entry; ids
  // that could not be looked up are absent. A failed request stops the
  // lookup and, when `progress` is given, tells it "lookup failed (...);
  // using cache only".
  Entries Lookup(const std::vector<std::string>& ids, const ProgressFn& progress = nullptr);

  // What is known of one app, without any request.
  std::optional<Entry> Cached(std::string_view id) const;

  // Stores what the phone said of its apps (entries with a genre) and
  // saves the file when that taught anything. The phone's word replaces
  // the store's: it describes the app as installed.
  void Seed(const Entries& from_phone);

  void SetTiming(const Timing& timing);

 private:
  Catalog(std::string path, std::shared_ptr<net::Client> client, EndpointFn endpoint)
      : path_(std::move(path)), client_(std::move(client)), endpoint_(std::move(endpoint)) {}
  // Writes the whole catalog as it is now; a failure is ignored (the
  // entries stay in memory for the run).
  void Save();
  // One request for `batch`: the entries it answered, or why it failed.
  Result<Entries> Fetch(const std::string& endpoint, const std::vector<std::string>& batch,
                        std::chrono::milliseconds timeout) const;

  const std::string path_;
  const std::shared_ptr<net::Client> client_;
  const EndpointFn endpoint_;

  mutable std::mutex mu_;
  // Guarded by mu_.
  Entries items_;
  Timing timing_;

  // Serialises writes of the file, so the last write holds the newest
  // entries. Taken before mu_, never the other way round.
  std::mutex save_mu_;
};

// The category groups of `ids`: folder name (the genre, shortened by
// GenreAlias) to the ids of that genre in ascending byte order, keeping
// only groups of at least `minimum` ids. Ids without a genre are left out.
std::map<std::string, std::vector<std::string>> Group(const std::vector<std::string>& ids, const Entries& entries,
                                                      size_t minimum);

// The store's long genre names shortened for a folder label ("Health &
// Fitness" is "Health"); any other genre as it is.
std::string GenreAlias(std::string_view genre);

// The entries a lookup service's reply body names: for each object of
// its "results" array with a usable "bundleId", the "trackName" and
// "primaryGenreName" (a text too long or holding control characters
// counts as absent). Fails when the body nests too deep, is not JSON, or
// has no "results" array.
Result<Entries> DecodeLookupReply(std::string_view body);

// The catalog's file in text form: one compact JSON object, keys sorted,
// values {"genre": ..., "name": ...}. Exposed for tests.
std::string EncodeCatalog(const Entries& entries);

}  // namespace corvane::catalog
