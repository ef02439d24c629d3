/*
 * Talks to the phone's Home Screen service over one channel, a request and then its reply, with
 * nothing in the messages to match the two but their order. Send and Receive therefore drop the
 * channel on any failure, and each later request fails at once until the caller opens a new
 * Springboard. The icon, wallpaper and metrics requests go through call, while the layout request
 * uses Send and Receive directly for its own failure sentences. Two free functions work on replies
 * alone: one fills in metrics, the other judges acceptance.
 */
#include "device/springboard.h"

#include <array>

#include "device/codec.h"
#include "device/lockdown.h"

namespace corvane::device {

namespace {

constexpr std::string_view kService = "com.apple.springboardservices";

// Puts the user's sentence on top and keeps the technical error beneath it as the cause.
Error Sentence(std::string_view text, Error cause) {
  return Error::Plain(ErrorKind::kDevice, std::string(text), std::move(cause));
}
Error Sentence(std::string_view text) { return Error::Plain(ErrorKind::kDevice, std::string(text)); }

constexpr std::string_view kCallWriteFailed =
    "Corvane could not send a request to your iPhone. Make sure it is still connected, and then "
    "try again.";
constexpr std::string_view kCallReadFailed =
    "Your iPhone did not answer. Make sure it is still connected and unlocked, and then try again.";
constexpr std::string_view kLayoutWriteFailed =
    "Corvane could not ask your iPhone for its Home Screen layout. Make sure it is still "
    "connected, and then try again.";
constexpr std::string_view kLayoutReadFailed =
    "Your iPhone did not send its Home Screen layout. Make sure it is still connected and "
    "unlocked, and then try again.";
constexpr std::string_view kLayoutUnrecognised =
    "Your iPhone sent its Home Screen layout in a form Corvane does not recognize. Try unlocking "
    "your iPhone, and then read the layout again.";
constexpr std::string_view kNoConnection = "the Home Screen connection is closed";

plist::Dict Command(std::string_view command) {
  plist::Dict request;
  request.emplace("command", plist::Value(command));
  return request;
}

}  // namespace

Springboard::Springboard(std::unique_ptr<Channel> channel) : channel_(std::move(channel)) {}

Result<Springboard> OpenSpringboard(const Entry& entry) {
  Result<std::unique_ptr<Channel>> channel = StartService(entry, kService);
  if (!channel) {
    return Sentence(
        "Corvane could not open the Home Screen on your iPhone. Make sure it is unlocked, and then "
        "try again.",
        std::move(channel).error());
  }
  return Springboard(std::move(*channel));
}

// Closing twice does no harm, and a request made afterwards fails in Send with kNoConnection as
// its cause.
Result<void> Springboard::Close() {
  channel_.reset();
  return {};
}

Result<void> Springboard::Send(const plist::Value& request, std::string_view write_failure) {
  if (channel_ == nullptr) return Sentence(write_failure, Error(std::string(kNoConnection)));
  Result<void> sent = WriteMessage(*channel_, request);
  if (sent) return {};
  // Part of the request may have gone out; nothing after it would frame.
  channel_.reset();
  return Sentence(write_failure, std::move(sent).error());
}

// Uses the channel without checking it, so it may run only right after a Send that succeeded.
Result<plist::Value> Springboard::Receive(std::string_view read_failure) {
  Result<plist::Value> reply = ReadMessage(*channel_);
  if (reply) return reply;
  // A reply that comes after its wait ended would be read as the answer to
  // the next request (another app's icon, say): the connection is done.
  channel_.reset();
  return Sentence(read_failure, std::move(reply).error());
}

// A reply that is not a dictionary is still a success: it comes back as the single entry "_raw",
// which DescribeReply would accept as "reply keys: _raw".
Result<plist::Dict> Springboard::call(const plist::Dict& request) {
  TRY(Send(plist::Value(request), kCallWriteFailed));
  plist::Value reply = TRY(Receive(kCallReadFailed));
  if (plist::Dict* dict = reply.dict()) return std::move(*dict);
  plist::Dict wrapped;
  wrapped.emplace("_raw", std::move(reply));
  return wrapped;
}

// An empty optional is passed on as a success with the channel left open; only an error from the
// read closes it.
Result<std::optional<plist::Value>> Springboard::callWithin(const plist::Dict& request,
                                                            std::chrono::milliseconds wait) {
  TRY(Send(plist::Value(request), kCallWriteFailed));
  Result<std::optional<plist::Value>> reply = ReadMessageWithin(*channel_, wait);
  if (reply) return reply;
  channel_.reset();
  return Sentence(kCallReadFailed, std::move(reply).error());
}

Result<model::Layout> Springboard::IconState() {
  plist::Dict request = Command("getIconState");
  request.emplace("formatVersion", plist::Value("2"));
  TRY(Send(plist::Value(std::move(request)), kLayoutWriteFailed));
  plist::Value reply = TRY(Receive(kLayoutReadFailed));
  plist::Array* layout = reply.array();
  // The message was read whole, so the channel stays open and the caller can ask again on the same
  // connection.
  if (layout == nullptr) return Sentence(kLayoutUnrecognised);
  return std::move(*layout);
}

// A reply without pngData, with a value there that is not data, or with no bytes in it all give
// the same sentence, so a refusal by the phone reads as a missing image. A failed connection keeps
// the sentence from call.
Result<std::string> Springboard::Image(const plist::Dict& request, std::string_view missing) {
  plist::Dict reply = TRY(call(request));
  auto png = reply.find("pngData");
  const plist::Data* data = png == reply.end() ? nullptr : png->second.data();
  if (data == nullptr || data->bytes.empty()) return Sentence(missing);
  // Looked up again through the iterator because data points to const, from which the bytes would
  // be copied instead of moved.
  return std::move(png->second.data()->bytes);
}

Result<std::string> Springboard::IconPNG(std::string_view bundle) {
  plist::Dict request = Command("getIconPNGData");
  request.emplace("bundleId", plist::Value(bundle));
  return Image(request, "Your iPhone did not send an icon for that app.");
}

Result<std::string> Springboard::WallpaperPNG() {
  return Image(Command("getHomeScreenWallpaperPNGData"), "Your iPhone did not send its wallpaper.");
}

::corvane::device::Metrics Springboard::Metrics() {
  // Has no failure to report: when the call fails, the caller gets the defaults. The failed call
  // has dropped the channel all the same, so the next request is the one that returns an error.
  Result<plist::Dict> reply = call(Command("getHomeScreenIconMetrics"));
  if (!reply) return DefaultMetrics();
  return MergeMetrics(plist::Value(std::move(*reply)));
}

::corvane::device::Metrics MergeMetrics(const plist::Value& reply) {
  ::corvane::device::Metrics metrics;
  // A reply that is no dictionary adds nothing here, and the result is then the defaults alone.
  if (const plist::Dict* dict = reply.dict()) {
    for (const auto& [key, value] : *dict) {
      if (const double* real = value.real()) {
        metrics[key] = *real;
      } else if (const plist::Integer* integer = value.integer()) {
        // The same bits can stand for a large positive number or a negative one, so the flag
        // decides how they are read before the conversion.
        metrics[key] = integer->is_unsigned ? static_cast<double>(integer->bits)
                                            : static_cast<double>(integer->as_signed());
      }
    }
  }
  // try_emplace leaves existing keys alone, so the phone's numbers win. If it reports 5 for
  // homeScreenIconColumns and text for homeScreenIconRows, the result has 5 columns and the
  // default 6 rows.
  for (const auto& [key, value] : DefaultMetrics()) metrics.try_emplace(key, value);
  return metrics;
}

ReplyJudgement DescribeReply(const plist::Dict* reply) {
  if (reply == nullptr || reply->empty()) return {true, "empty reply (normal ack)"};
  // The first of these keys that counts, in this order, decides. Empty text is passed over, while
  // a value that is not text counts: with Error "" and Status "Denied", the reply is refused on
  // account of Status.
  static constexpr std::array<std::string_view, 5> kVerdictKeys = {
      "Error", "error", "errorDescription", "ErrorDescription", "Status"};
  for (std::string_view key : kVerdictKeys) {
    auto it = reply->find(key);
    if (it == reply->end()) continue;
    const std::string* text = it->second.string();
    if (text != nullptr && text->empty()) continue;
    std::string described = "device replied ";
    described.append(key).append("=").append(model::TextForm(it->second));
    return {false, std::move(described)};
  }
  std::string keys = "reply keys: ";
  bool first = true;
  for (const auto& [key, value] : *reply) {
    if (!first) keys.append(", ");
    keys.append(key);
    first = false;
  }
  return {true, std::move(keys)};
}

}  // namespace corvane::device
