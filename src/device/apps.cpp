/*
 * Asks the phone's installation proxy for its apps and folds the batched replies into one list. A
 * single request goes out; each reply is then checked for an error and a known status before its
 * entries become App records, until the completing reply returns the list. Reply fields are read
 * through pick, which turns a missing key into empty text, so the code here tests for empty
 * instead of absent.
 */
#include "device/apps.h"

#include <cstdio>
#include <string>

#include "device/codec.h"
#include "device/lockdown.h"
#include "plist/reader.h"
#include "model/items.h"
#include "model/names.h"

namespace corvane::device {

namespace {

constexpr std::string_view kService = "com.apple.mobile.installation_proxy";

// ReturnAttributes has to name every key that TakeBatch, AppFrom and TakeStoreMetadata look up; a
// new lookup there needs its key added here.
plist::Value BrowseRequest() {
  plist::Array attributes;
  for (const char* a : {"CFBundleIdentifier", "CFBundleDisplayName", "CFBundleName",
                        "CFBundleShortVersionString", "ApplicationType", "AppStoreItemIdentifier", "iTunesMetadata"})
    attributes.emplace_back(a);
  plist::Dict options;
  options.emplace("ApplicationType", plist::Value("Any"));
  options.emplace("ReturnAttributes", plist::Value(std::move(attributes)));
  plist::Dict request;
  request.emplace("Command", plist::Value("Browse"));
  request.emplace("ClientOptions", plist::Value(std::move(options)));
  return plist::Value(std::move(request));
}

// A phone lists a few thousand apps in some dozens of replies; a listing
// past these is broken or hostile, and is not followed to its end.
constexpr size_t kMaxBrowseReplies = 20000;
// Tested after a whole batch is appended, so the list can pass the limit by part of a batch before
// the error: 20000 apps are accepted, 20001 are not.
constexpr size_t kMaxApps = 20000;

// The store metadata also holds the buyer's account: only the genre and
// the store name are taken from it, and the rest is dropped unread.
constexpr size_t kMaxMetadataBytes = 256u << 10;

// The metadata is a property list packed as bytes inside the reply, so it is parsed a second time.
// If it is absent, empty, too large or unreadable, the store fields stay as they were and the app
// is still listed.
void TakeStoreMetadata(const plist::Dict& attributes, App* app) {
  auto it = attributes.find("iTunesMetadata");
  if (it == attributes.end()) return;
  const plist::Data* data = it->second.data();
  if (data == nullptr || data->bytes.empty() || data->bytes.size() > kMaxMetadataBytes) return;
  Result<plist::Value> metadata = plist::Read(data->bytes);
  if (!metadata || metadata->dict() == nullptr) return;
  // Stricter than pick: a value that is not a string counts as absent instead of being converted.
  auto text = [&](std::string_view key) -> std::string {
    auto found = metadata->dict()->find(key);
    if (found == metadata->dict()->end() || found->second.string() == nullptr) return "";
    return *found->second.string();
  };
  app->store_genre = text("genre");
  app->store_name = text("itemName");
}

App AppFrom(const plist::Dict& attributes, std::string bundle) {
  App app;
  app.name = pick(attributes, "CFBundleDisplayName");
  if (app.name.empty()) app.name = pick(attributes, "CFBundleName");
  // Last resort, derived from the identifier; bundle must therefore not be moved into the app
  // until the name is settled.
  if (app.name.empty()) app.name = model::AppName(bundle);
  app.type = pick(attributes, "ApplicationType");
  app.store_id = pick(attributes, "AppStoreItemIdentifier");
  app.version = pick(attributes, "CFBundleShortVersionString");
  TakeStoreMetadata(attributes, &app);
  app.bundle = std::move(bundle);
  return app;
}

// A reply without a CurrentList array adds nothing and is no error. Repeated identifiers are not
// merged.
void TakeBatch(const plist::Dict& reply, std::vector<App>* apps) {
  auto list = reply.find("CurrentList");
  if (list == reply.end() || list->second.array() == nullptr) return;
  for (const plist::Value& element : *list->second.array()) {
    const plist::Dict* attributes = element.dict();
    if (attributes == nullptr) continue;
    std::string bundle = pick(*attributes, "CFBundleIdentifier");
    if (!bundle.empty()) apps->push_back(AppFrom(*attributes, std::move(bundle)));
  }
}

// A reply saying the listing failed: one with an Error. A Status Corvane
// does not know is not a failure (the caller skips that message and keeps
// the apps listed so far).
std::optional<Error> BrowseFailure(const plist::Dict& reply) {
  std::string error = pick(reply, "Error");
  std::string status = pick(reply, "Status");
  if (error.empty()) return std::nullopt;
  // The cause holds just the parts that were sent: Error "Denied" with description "locked" and no
  // Status gives "installation proxy answered Error=Denied (locked)".
  std::string answer = "installation proxy answered";
  if (!status.empty()) answer.append(" Status=").append(status);
  if (!error.empty()) answer.append(" Error=").append(error);
  std::string description = pick(reply, "ErrorDescription");
  if (!description.empty()) answer.append(" (").append(description).append(")");
  return Error::Plain(ErrorKind::kDevice, "Your iPhone could not list its installed apps.",
                      Error(std::move(answer)));
}

}  // namespace

std::string pick(const plist::Dict& reply, std::string_view key) {
  auto it = reply.find(key);
  if (it == reply.end()) return "";
  // Taken before TextForm so that a number sent as a real reads like an integer, without exponent
  // or fraction: 1234567890.0 becomes "1234567890".
  if (const double* real = it->second.real()) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.0f", *real);
    return buf;
  }
  return model::TextForm(it->second);
}

Result<std::vector<App>> InstalledApps(const Entry& entry) {
  std::unique_ptr<Channel> channel = TRY(StartService(entry, kService));
  return InstalledApps(*channel);
}

Result<std::vector<App>> InstalledApps(Channel& channel) {
  TRY(WriteMessage(channel, BrowseRequest()));
  std::vector<App> apps;
  // The count rises on skipped replies too, so a phone that keeps sending messages ignored below
  // still reaches the limit.
  for (size_t replies = 0;; ++replies) {
    if (replies == kMaxBrowseReplies) {
      return Error("the installation proxy sent " + std::to_string(replies) + " replies without completing");
    }
    plist::Value reply = TRY(ReadMessage(channel));
    const plist::Dict* dict = reply.dict();
    if (dict == nullptr) continue;
    // Comes before the status test, which would otherwise skip an error reply with an unfamiliar
    // Status and go on reading. Apps gathered so far are dropped.
    if (std::optional<Error> failure = BrowseFailure(*dict)) return std::move(*failure);
    std::string status = pick(*dict, "Status");
    // A reply with no Status at all is still taken as a batch, and reading goes on.
    if (!status.empty() && status != "BrowsingApplications" && status != "Complete") continue;
    TakeBatch(*dict, &apps);
    if (apps.size() > kMaxApps)
      return Error("the installation proxy listed more than " + std::to_string(kMaxApps) + " apps");
    // Tested after TakeBatch, so apps carried by the completing reply itself are kept.
    if (status == "Complete") return apps;
  }
}

}  // namespace corvane::device
