// The installation proxy: Browse lists the installed apps in batches. Its
// replies are XML property lists.
#include <algorithm>

#include "simphone/services.h"
#include "simphone/wire.h"

namespace corvane::simphone {

namespace {

bool Reply(int fd, plist_t reply) { return WriteFrame(fd, reply, Form::kXML).has_value(); }

bool AllDigits(const std::string& text) {
  return !text.empty() && text.size() <= 18 &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The client's ApplicationType filter ("User", "System"; "Any" or none
// keeps all) and ReturnAttributes, as a phone honours them.
struct BrowseOptions {
  std::string type;
  std::vector<std::string> attributes;
};

BrowseOptions ReadOptions(plist_t request) {
  BrowseOptions out;
  plist_t options = Get(request, "ClientOptions");
  std::string type = TextAt(options, "ApplicationType");
  out.type = type == "Any" ? "" : type;
  plist_t attributes = Get(options, "ReturnAttributes");
  for (uint32_t i = 0; i < Size(attributes); ++i) {
    if (IsString(At(attributes, i))) out.attributes.push_back(Text(At(attributes, i)));
  }
  return out;
}

// The store metadata a phone keeps for an app from the App Store: a
// binary property list in a data value. It carries the buyer's account as
// real metadata does (made up here), so tests can see that it goes no
// further than the device layer.
Plist StoreMetadata(const PhoneApp& app) {
  Plist account = Dict("AppleID", Str("buyer@example.invalid"), "FirstName", Str("Robin"), "DSPersonID",
                       Int(8123456789));
  Plist download = Dict("accountInfo", std::move(account), "purchaseDate", Str("2023-04-01T10:00:00Z"));
  Plist metadata = Dict("genre", Str(app.genre), "genreId", Int(6000), "itemName",
                        Str(app.name.empty() ? app.bundle : app.name), "com.apple.iTunesStore.downloadInfo",
                        std::move(download));
  char* bytes = nullptr;
  uint32_t length = 0;
  plist_to_bin(metadata.get(), &bytes, &length);
  Plist data = Data(std::string_view(bytes == nullptr ? "" : bytes, length));
  plist_to_bin_free(bytes);
  return data;
}

// The app's record with the attributes the client asked for (all when it
// named none); empty fields are not sent.
Plist AppRecord(const PhoneApp& app, const BrowseOptions& options) {
  Plist record = NewDict();
  auto wanted = [&](const char* key) {
    return options.attributes.empty() ||
           std::find(options.attributes.begin(), options.attributes.end(), key) != options.attributes.end();
  };
  auto text = [&](const char* key, const std::string& value) {
    if (!value.empty() && wanted(key)) Set(record.get(), key, Str(value));
  };
  text("CFBundleIdentifier", app.bundle);
  text("CFBundleDisplayName", app.name);
  text("CFBundleName", app.bundle_name);
  text("ApplicationType", app.type);
  text("CFBundleShortVersionString", app.version);
  if (AllDigits(app.store_id) && wanted("AppStoreItemIdentifier")) {
    Set(record.get(), "AppStoreItemIdentifier", Int(std::stoll(app.store_id)));
  } else {
    text("AppStoreItemIdentifier", app.store_id);
  }
  if (!app.genre.empty() && wanted("iTunesMetadata")) Set(record.get(), "iTunesMetadata", StoreMetadata(app));
  return record;
}

std::vector<const PhoneApp*> Listing(const PhoneState& state, const BrowseOptions& options) {
  std::vector<const PhoneApp*> out;
  for (const PhoneApp& app : state.phone().apps) {
    if (options.type.empty() || app.type == options.type) out.push_back(&app);
  }
  return out;
}

bool Browse(int fd, PhoneState& state, plist_t request) {
  if (state.options().browse_error) return Reply(fd, Dict("Status", Str("Error"), "Error", Str("BrowseFailed")).get());
  BrowseOptions options = ReadOptions(request);
  std::vector<const PhoneApp*> apps = Listing(state, options);
  size_t batch = static_cast<size_t>(state.options().batch);
  // The request loop delayed the first reply; -slow delays each later one.
  auto pause = [&] {
    if (state.options().slow_ms > 0) SleepUnlessStopping(state.options().slow_ms);
  };
  // A broken or hostile phone that never finishes its listing.
  for (int i = 0; i < state.options().browse_flood; ++i) {
    Plist empty = Dict("Status", Str("BrowsingApplications"), "CurrentList", NewArray());
    if (!Reply(fd, empty.get())) return false;
  }
  for (size_t at = 0; at < apps.size(); at += batch) {
    if (at > 0) pause();
    size_t end = std::min(apps.size(), at + batch);
    Plist list = NewArray();
    for (size_t i = at; i < end; ++i) Append(list.get(), AppRecord(*apps[i], options));
    Plist reply = Dict("Status", Str("BrowsingApplications"), "CurrentList", std::move(list), "CurrentAmount",
                       Int(static_cast<int64_t>(end - at)), "CurrentIndex", Int(static_cast<int64_t>(at)), "Total",
                       Int(static_cast<int64_t>(apps.size())));
    if (!Reply(fd, reply.get())) return false;
  }
  if (!apps.empty()) pause();
  return Reply(fd, Dict("Status", Str("Complete")).get());
}

bool AnswerInstallationProxy(int fd, PhoneState& state, plist_t request) {
  if (TextAt(request, "Command") == "Browse") return Browse(fd, state, request);
  return Reply(fd, Dict("Status", Str("Error"), "Error", Str("UnknownCommand")).get());
}

}  // namespace

void ServeInstallationProxy(int fd, PhoneState& state) {
  ServeRequests(fd, state, [&](plist_t request) { return AnswerInstallationProxy(fd, state, request); });
}

}  // namespace corvane::simphone
