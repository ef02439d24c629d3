// What each fuzz target does with one input, shared by the libFuzzer
// targets (fuzz_main.cpp) and the replay test of the test binary
// (replay_test.cpp), so a kept input is replayed exactly as it was found.
//
// Each function hands `bytes` to one decoder of outside data, as the
// program would, and checks what can be checked of the answer. It returns
// an empty text, or a sentence naming the broken rule; the fuzz targets
// trap on that, the replay test reports it. Crashes, leaks and undefined
// behaviour are the sanitizers' to catch.
//
// Thread-compatible: the frame target touches the process-wide reply
// timeout only to read it.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/json.h"
#include "catalog/catalog.h"
#include "device/apps.h"
#include "device/channel.h"
#include "device/codec.h"
#include "device/info.h"
#include "device/springboard.h"
#include "model/layout_file.h"
#include "plist/openstep.h"
#include "plist/reader.h"
#include "plist/xml_reader.h"
#include "plist/xml_writer.h"
#include "planner/remote.h"
#include "server/body.h"
#include "server/edit.h"
#include "update/update.h"

namespace corvane::fuzz {

// --- property lists ---------------------------------------------------------

// What a reader accepted must survive our writer and read back. The first
// write may replace text XML cannot carry (and so reorder keys); from then
// on writing and reading must be a fixed point. The layout reader, on the
// same bytes, must give a sentence or a layout.
inline std::string CheckPlist(const Result<plist::Value>& value, std::string_view bytes) {
  std::string broken;
  if (value) {
    auto again = plist::Read(plist::WriteXML(*value));
    if (!again) {
      broken = "an accepted value did not read back after writing";
    } else {
      std::string written = plist::WriteXML(*again);
      auto third = plist::Read(written);
      if (!third || plist::WriteXML(*third) != written) broken = "writing and reading is not a fixed point";
    }
  }
  (void)model::DecodeLayout(bytes);
  return broken;
}

inline std::string Binary(std::string_view bytes) { return CheckPlist(plist::ReadBinary(bytes), bytes); }
inline std::string XML(std::string_view bytes) { return CheckPlist(plist::ReadXML(bytes), bytes); }
inline std::string Text(std::string_view bytes) { return CheckPlist(plist::ReadOpenStep(bytes), bytes); }

// --- the request body -------------------------------------------------------

// The body of a route's request: decoded, read with every kind of field
// the routes read, and decoded as the edit request (the route with the
// most fields). What was accepted is an object whose encoding is a fixed
// point of decoding and encoding.
inline std::string Body(std::string_view bytes) {
  server::HttpRequest request;
  request.method = "POST";
  request.path = "/api/edit";
  request.body = std::string(bytes);
  Result<server::RequestBody> body = server::RequestBody::Decode(request);
  (void)server::DecodeEditRequest(request);
  std::optional<nlohmann::json> value = server::DecodeBody(request);
  if (body.has_value() != value.has_value()) return "the two body decoders disagree";
  if (!body) return "";
  for (std::string_view key : {"op", "rev", "list", "apps", "name", "force", "id", "lists"}) {
    std::string text;
    bool flag = false;
    int small = 0;
    int64_t wide = 0;
    std::optional<int64_t> maybe;
    std::vector<std::string> texts;
    std::vector<int> numbers;
    body->Read(key, text).Read(key, flag).Read(key, small).Read(key, wide).Read(key, maybe);
    body->Read(key, texts).Read(key, numbers);
    (void)server::SmallIntField(*value, key);
    (void)server::TextField(*value, key);
  }
  (void)body->Finish();
  if (!value->is_object()) return "an accepted body is not an object";
  std::string encoded = EncodeJSON(*value);
  request.body = encoded;
  std::optional<nlohmann::json> again = server::DecodeBody(request);
  if (!again) return "an accepted body did not decode after encoding";
  if (EncodeJSON(*again) != encoded) return "encoding and decoding a body is not a fixed point";
  return "";
}

// --- messages from the phone ------------------------------------------------

// The phone's side of a connection: hands out the bytes `step` at a time
// (short reads as a real socket gives them), then reports the end of the
// connection. It never waits, so a fuzz run never sleeps.
class BytesChannel : public device::Channel {
 public:
  BytesChannel(std::string_view bytes, size_t step) : bytes_(bytes), step_(std::max<size_t>(step, 1)) {}
  Result<void> Send(std::string_view) override { return {}; }
  Result<size_t> Receive(char* buffer, size_t size, std::chrono::milliseconds) override {
    if (bytes_.empty()) return Error("eof, the iPhone closed the connection");
    size_t n = std::min({size, step_, bytes_.size()});
    bytes_.copy(buffer, n);
    bytes_.remove_prefix(n);
    return n;
  }

 private:
  std::string_view bytes_;
  size_t step_;
};

// The first byte shapes the connection: its low five bits are the size of
// each read (0 meaning whole reads), its top bits choose the reader. The
// rest is what the phone sent: read as a stream of framed messages (each
// also judged as a metrics and a setIconState reply, and written back
// through the codec), as the installed-apps listing, or as the Home
// Screen service's replies to the layout, an icon and the metrics.
inline std::string Frames(std::string_view bytes) {
  if (bytes.empty()) return "";
  uint8_t shape = static_cast<uint8_t>(bytes[0]);
  bytes.remove_prefix(1);
  size_t step = (shape & 0x1f) == 0 ? bytes.size() : (shape & 0x1f);
  int reader = shape >> 5;
  if (reader == 1) {
    BytesChannel channel(bytes, step);
    Result<std::vector<device::App>> apps = device::InstalledApps(channel);
    if (apps) {
      for (const device::App& app : *apps) {
        if (app.bundle.empty()) return "an installed app without a bundle identifier";
      }
    }
    return "";
  }
  if (reader == 2) {
    device::Springboard board(std::make_unique<BytesChannel>(bytes, step));
    (void)board.IconState();
    if (board.IsOpen()) (void)board.IconPNG("com.example.mail");
    device::Metrics metrics = board.Metrics();
    for (const auto& [key, value] : device::DefaultMetrics()) {
      if (!metrics.contains(key)) return "the metrics lost a default key";
    }
    return "";
  }
  BytesChannel channel(bytes, step);
  for (int messages = 0; messages < 64; ++messages) {
    Result<plist::Value> message = device::ReadMessage(channel);
    if (!message) break;
    device::Metrics metrics = device::MergeMetrics(*message);
    if (metrics.size() < device::DefaultMetrics().size()) return "the metrics lost a default key";
    (void)device::DescribeReply(message->dict());
    std::string frame = device::EncodeMessage(*message);
    Result<plist::Value> once = device::DecodeBody(std::string_view(frame).substr(4));
    if (!once) return "a message read did not read back after writing";
    std::string again = device::EncodeMessage(*once);
    Result<plist::Value> twice = device::DecodeBody(std::string_view(again).substr(4));
    if (!twice || device::EncodeMessage(*twice) != again) return "writing and reading a message is not a fixed point";
  }
  return "";
}

// --- replies of the services ------------------------------------------------

// No C0 control character nor DEL (the product also refuses C1 ones).
inline bool Plain(std::string_view text) {
  return std::none_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; });
}
inline bool Fit(const std::string& text) { return text.size() <= 200 && Plain(text); }

// The store lookup's reply: every entry kept has an id, and names and
// genres fit for a folder label.
inline std::string Catalog(std::string_view bytes) {
  Result<catalog::Entries> entries = catalog::DecodeLookupReply(bytes);
  if (!entries) return "";
  std::vector<std::string> ids;
  for (const auto& [id, entry] : *entries) {
    if (id.empty() || !Fit(id)) return "an entry with an unusable id";
    if (!Fit(entry.name) || !Fit(entry.genre)) return "an entry with an unusable name or genre";
    ids.push_back(id);
  }
  (void)catalog::Group(ids, *entries, 1);
  return "";
}

// The organizer's reply. The first byte chooses the planner, the key the
// request carried and, for the chat planner, the HTTP status; the key
// never comes back in the sentence or the code.
inline std::string Planner(std::string_view bytes) {
  if (bytes.empty()) return "";
  static constexpr long kStatuses[] = {200, 201, 299, 400, 401, 403, 404, 429, 500, 503, 0, 199, 300, 999, -1, 100};
  static constexpr const char* kKeys[] = {"sk-fuzz", "\u2026", "sk-\u2026", "sk-fuzz-2"};
  uint8_t choice = static_cast<uint8_t>(bytes[0]);
  bytes.remove_prefix(1);
  planner::Settings settings;
  settings.kind = planner::Kind::kChat;
  settings.url = "http://127.0.0.1:9/v1";
  settings.model = "local";
  settings.key = kKeys[(choice >> 5) & 3];
  planner::Outcome outcome = (choice & 0x10) != 0
                                 ? planner::DecodeServiceReply(bytes, settings.key)
                                 : planner::DecodeChatReply(kStatuses[choice & 0x0f], bytes, settings);
  // A key that is the blot itself can only be checked for ending.
  bool blot = settings.key == "\u2026";
  if (!blot && (outcome.error.find(settings.key) != std::string::npos ||
                outcome.code.find(settings.key) != std::string::npos)) {
    return "the key came back in a failure";
  }
  return "";
}

// The update service's reply: only an https address is kept, and a
// development build is never told of a newer version.
inline std::string Update(std::string_view bytes) {
  for (const char* version : {"1.0.2", "dev"}) {
    std::optional<update::Info> info = update::DecodeLatest(bytes, version);
    if (!info) continue;
    if (!info->url.empty() && (!info->url.starts_with("https://") || !Plain(info->url))) {
      return "an address that is not https, or holds control characters, was kept";
    }
    if (info->current != version) return "the running version was replaced";
    if (info->newer && std::string_view(version) == "dev") return "a development build was told of a newer version";
    if (update::Less(version, info->latest) && update::Less(info->latest, version)) return "versions compare both ways";
  }
  return "";
}

// --- the table --------------------------------------------------------------

struct Target {
  const char* name;  // fuzz/seeds/<name>, fuzz/regressions/<name>, fuzz_<name>
  std::string (*run)(std::string_view bytes);
};

inline constexpr Target kTargets[] = {
    {"binary", Binary}, {"xml", XML},         {"text", Text},       {"body", Body},
    {"frames", Frames}, {"catalog", Catalog}, {"planner", Planner}, {"update", Update},
};

}  // namespace corvane::fuzz
