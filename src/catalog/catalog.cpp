/*
 * Keeps an in-memory map of app id to name and genre, backed by a JSON file and filled from the
 * phone or a lookup service. Load reads the file, Seed and Lookup add entries under the lock, and
 * both write the map back through Save. Lookup asks in batches through Fetch, which leaves the map
 * alone, and then answers from the map. Text from the file and from the service passes the same
 * filter, and Group turns the resulting genres into folders.
 */
#include "catalog/catalog.h"

#include <algorithm>
#include <filesystem>
#include <set>
#include <thread>

#include "base/json.h"
#include "base/text.h"
#include "store/atomic_file.h"
#include "store/files.h"

namespace corvane::catalog {

namespace {

using nlohmann::json;

// Far above any real catalog (some thousand apps of about 80 bytes): a
// larger file is damaged or planted and is not read into memory.
constexpr size_t kMaxFileBytes = 32u << 20;
// A lookup reply for 50 apps is some hundred kilobytes.
constexpr size_t kMaxReplyBytes = 8u << 20;
constexpr int kMaxNesting = 16;
// Names and genres end up as folder labels; anything longer is not one.
constexpr size_t kMaxText = 200;

// A name or genre fit to keep: text without control characters, within
// the length limit; anything else counts as absent.
std::string Kept(const json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return "";
  const std::string& text = it->get_ref<const std::string&>();
  // The limit counts bytes, not characters. A text over it is dropped whole rather than cut.
  if (text.size() > kMaxText || HasControlCharacter(text)) return "";
  return text;
}

// The entries of the file's text, or nothing when it is not a catalog at
// all. Entries of the wrong form are skipped; the rest are kept.
std::optional<Entries> DecodeCatalog(std::string_view text) {
  // Depth is checked on the raw text, before the parser builds anything from it.
  if (!NestingAtMost(text, kMaxNesting)) return std::nullopt;
  json doc = ParseJSON(text);
  if (!doc.is_object()) return std::nullopt;
  Entries entries;
  for (const auto& [id, value] : doc.items()) {
    if (id.empty() || !value.is_object()) continue;
    // An object without a usable field still gives an empty entry. That marks the app as already
    // asked about, so Lookup will not ask again.
    entries[id] = Entry{Kept(value, "name"), Kept(value, "genre")};
  }
  return entries;
}

void Say(const ProgressFn& progress, const std::string& line) {
  // Calling an empty std::function would throw, and progress is optional.
  if (progress) progress(line);
}

}  // namespace

std::string EncodeCatalog(const Entries& entries) {
  // Starting from an explicit object makes an empty catalog an empty object; a default json value
  // is null, which DecodeCatalog refuses.
  json doc = json::object();
  for (const auto& [id, entry] : entries) doc[id] = {{"name", entry.name}, {"genre", entry.genre}};
  return EncodeJSON(doc);
}

std::unique_ptr<Catalog> Catalog::Load(std::string path, std::shared_ptr<net::Client> client,
                                       EndpointFn endpoint) {
  // The constructor is private, so std::make_unique could not call it.
  std::unique_ptr<Catalog> catalog(new Catalog(std::move(path), std::move(client), std::move(endpoint)));
  if (catalog->path_.empty()) return catalog;
  std::error_code missing;
  // symlink_status looks at the path itself, so a link whose target is gone still counts as
  // present and goes on to the read. A missing file returns here and is not treated as damaged.
  if (!std::filesystem::exists(std::filesystem::symlink_status(catalog->path_, missing))) return catalog;
  std::optional<std::string> text = store::ReadFileText(catalog->path_, kMaxFileBytes);
  // A failed read and a failed decode both leave this empty and end in the rename below.
  std::optional<Entries> entries = text ? DecodeCatalog(*text) : std::nullopt;
  if (entries) {
    catalog->items_ = std::move(*entries);
  } else {
    // Kept for whoever wants to look at it; the next save starts afresh.
    std::error_code ignored;
    std::filesystem::rename(catalog->path_, catalog->path_ + ".damaged", ignored);
  }
  return catalog;
}

void Catalog::SetTiming(const Timing& timing) {
  std::lock_guard lock(mu_);
  // Lookup copies the timing when it starts, so a change here affects later lookups, not one under
  // way.
  timing_ = timing;
}

std::optional<Entry> Catalog::Cached(std::string_view id) const {
  std::lock_guard lock(mu_);
  auto it = items_.find(id);
  if (it == items_.end()) return std::nullopt;
  // Returns a copy, which stays valid after the lock is released.
  return it->second;
}

void Catalog::Seed(const Entries& from_phone) {
  bool learned = false;
  {
    std::lock_guard lock(mu_);
    for (const auto& [id, entry] : from_phone) {
      // A genre is required but a name may be empty. One bad field refuses the whole entry here,
      // whereas Kept only blanks that field.
      if (id.empty() || entry.genre.empty() || HasControlCharacter(entry.genre) ||
          HasControlCharacter(entry.name) || entry.genre.size() > kMaxText || entry.name.size() > kMaxText) {
        continue;
      }
      auto it = items_.find(id);
      // An entry that changes nothing does not count as learned, so seeding the same apps again
      // writes no file.
      if (it != items_.end() && it->second == entry) continue;
      items_[id] = entry;
      learned = true;
    }
  }
  // Must run after the block above has released mu_: Save locks mu_ itself, and std::mutex is not
  // recursive.
  if (learned) Save();
}

void Catalog::Save() {
  if (path_.empty()) return;
  // Taken before the entries are encoded. Were the text made first, a slower thread could write an
  // older snapshot over a newer one.
  std::lock_guard saving(save_mu_);
  std::string text;
  {
    std::lock_guard lock(mu_);
    // Only the encoding holds mu_; the disk write happens after it is released, so Cached does not
    // wait for the disk.
    text = EncodeCatalog(items_);
  }
  store::MakeFolders(std::filesystem::path(path_).parent_path().string());
  (void)store::WriteFileAtomic(path_, text, store::kPrivateFile);
}

Result<Entries> DecodeLookupReply(std::string_view body) {
  if (!NestingAtMost(body, kMaxNesting)) return Error("the service's answer was not understood");
  json doc = ParseJSON(body);
  auto results = doc.is_object() ? doc.find("results") : doc.end();
  if (!doc.is_object() || results == doc.end() || !results->is_array()) {
    return Error("the service's answer was not understood");
  }
  Entries found;
  for (const json& result : *results) {
    if (!result.is_object()) continue;
    std::string id = Kept(result, "bundleId");
    // A result without a usable id is skipped; one without a genre is kept with an empty genre. If
    // an id occurs twice, the later result wins.
    if (!id.empty()) found[id] = Entry{Kept(result, "trackName"), Kept(result, "primaryGenreName")};
  }
  return found;
}

Result<Entries> Catalog::Fetch(const std::string& endpoint, const std::vector<std::string>& batch,
                               std::chrono::milliseconds timeout) const {
  std::string query;
  for (const std::string& id : batch) {
    if (!query.empty()) query.push_back(',');
    // Ids are escaped one by one and the commas are added raw, so a comma inside an id cannot pass
    // for a separator.
    query += net::QueryEscape(id);
  }
  net::Request request{.url = net::JoinEndpoint(endpoint, "/lookup") + "?bundleId=" + query,
                       .timeout = timeout,
                       .max_body = kMaxReplyBytes};
  net::Reply reply = TRY(client_->Send(request));
  // Checked before the body is decoded, so an error page is reported by its status.
  if (reply.status != 200) return Error("the service answered HTTP " + std::to_string(reply.status));
  return DecodeLookupReply(reply.body);
}

Entries Catalog::Lookup(const std::vector<std::string>& ids, const ProgressFn& progress) {
  std::vector<std::string> query;
  std::vector<std::string> to_fetch;
  Timing timing;
  {
    std::lock_guard lock(mu_);
    // Holds views into `ids`, which outlives it, so no strings are copied.
    std::set<std::string_view> met;
    for (const std::string& id : ids) {
      if (id.empty() || !met.insert(id).second) continue;
      query.push_back(id);
      // An empty entry counts as known too, which keeps apps the store does not know from being
      // asked about again.
      if (!items_.contains(id)) to_fetch.push_back(id);
    }
    timing = timing_;
  }

  if (!to_fetch.empty()) {
    std::string endpoint = endpoint_ ? endpoint_() : "";
    Result<void> usable = endpoint.empty() ? Result<void>(Error("no lookup service is set"))
                                           : net::CheckAddress(endpoint);
    if (!usable) {
      Say(progress, "lookup failed (" + usable.error().text() + "); using cache only");
    }
    // With an unusable address the loop never starts. 120 ids give the ranges 0-50, 50-100 and
    // 100-120.
    for (size_t start = 0; usable && start < to_fetch.size(); start += kBatch) {
      size_t end = std::min(to_fetch.size(), start + kBatch);
      std::vector<std::string> batch(to_fetch.begin() + start, to_fetch.begin() + end);
      // The request runs without the lock: Cached and Seed go on meanwhile.
      Result<Entries> found = Fetch(endpoint, batch, timing.request_timeout);
      if (!found) {
        Say(progress, "lookup failed (" + found.error().text() + "); using cache only");
        // Earlier batches stay in items_ and are saved below; ids from this batch onwards are not
        // marked, so the next lookup asks for them again.
        break;
      }
      {
        std::lock_guard lock(mu_);
        for (auto& [id, entry] : *found) {
          // A genre the phone gave is not replaced by a store answer.
          auto it = items_.find(id);
          if (it == items_.end() || it->second.genre.empty()) items_[id] = std::move(entry);
        }
        // Marks the ids the reply left out as unknown to the store. try_emplace leaves existing
        // entries alone, including any seeded during the request.
        for (const std::string& id : batch) items_.try_emplace(id, Entry{});
      }
      Say(progress, "categorised " + std::to_string(end) + "/" + std::to_string(to_fetch.size()));
      if (end < to_fetch.size()) std::this_thread::sleep_for(timing.pause);
    }
  }
  // Reached after a failure as well, so the batches that succeeded get to disk.
  Save();

  Entries answer;
  std::lock_guard lock(mu_);
  for (const std::string& id : query) {
    // Read from items_ rather than from the replies, so the answer also covers ids known before
    // and those another thread taught meanwhile.
    if (auto it = items_.find(id); it != items_.end()) answer.emplace(id, it->second);
  }
  return answer;
}

std::map<std::string, std::vector<std::string>> Group(const std::vector<std::string>& ids, const Entries& entries,
                                                      size_t minimum) {
  std::map<std::string, std::vector<std::string>> groups;
  for (const std::string& id : ids) {
    auto it = entries.find(id);
    if (it == entries.end() || it->second.genre.empty()) continue;
    // Shortened before counting, so "Books" and "Book" add up in one "Reading" group.
    groups[GenreAlias(it->second.genre)].push_back(id);
  }
  std::map<std::string, std::vector<std::string>> kept;
  for (auto& [name, members] : groups) {
    if (members.size() < minimum) continue;
    std::sort(members.begin(), members.end());
    kept.emplace(name, std::move(members));
  }
  return kept;
}

std::string GenreAlias(std::string_view genre) {
  static const std::pair<std::string_view, std::string_view> kAliases[] = {
      {"Photo & Video", "Photo/Video"}, {"Health & Fitness", "Health"}, {"Food & Drink", "Food"},
      {"Social Networking", "Social"},  {"Books", "Reading"},          {"Book", "Reading"},
      {"Developer Tools", "Developer"}, {"Graphics & Design", "Design"},
  };
  // The match is exact and case-sensitive; a genre not listed falls through unchanged.
  for (const auto& [store, folder] : kAliases) {
    if (genre == store) return std::string(folder);
  }
  return std::string(genre);
}

}  // namespace corvane::catalog
