// The SpringBoard service: the layout, icons, wallpaper and grid metrics.
#include <cstdio>

#include "simphone/services.h"
#include "simphone/wire.h"

namespace corvane::simphone {

namespace {

using plist::Dict;
using plist::Value;

std::string Text(const Value& request, std::string_view key) {
  const Value* v = request.Find(key);
  return v != nullptr && v->string() != nullptr ? *v->string() : std::string();
}

Value PNGReply(std::string png) { return Value(Dict{{"pngData", Value(plist::Data{std::move(png)})}}); }

bool SetIconState(int fd, PhoneState& state, const Value& request) {
  const Value* icon_state = request.Find("iconState");
  auto outcome = state.Write(icon_state != nullptr ? *icon_state : Value(Dict{}));
  if (!outcome) {
    // The phone took the layout; only the profile copy failed. Say so where
    // the person running the demo will see it, and answer as usual.
    std::fprintf(stderr, "corvane-simphone: could not save the layout: %s\n",
                 outcome.error().chain_text().c_str());
  }
  if (outcome && *outcome == WriteOutcome::kRefused) {
    return WriteFrame(fd, Value(Dict{{"Error", Value("ImportFailed")},
                                     {"ErrorDescription", Value("The layout could not be imported.")}}))
        .has_value();
  }
  switch (state.options().set_reply) {
    case SetReply::kEmpty: return WriteEmptyFrame(fd).has_value();
    case SetReply::kNone: return true;
    default: return WriteFrame(fd, Value(Dict{})).has_value();
  }
}

bool AnswerSpringBoard(int fd, PhoneState& state, const Value& request) {
  std::string command = Text(request, "command");
  if (command == "getIconState") {
    if (state.options().dict_layout) return WriteFrame(fd, Value(Dict{{"Error", Value("Locked")}})).has_value();
    return WriteFrame(fd, Value(state.CurrentLayout())).has_value();
  }
  if (command == "setIconState") return SetIconState(fd, state, request);
  if (command == "getIconPNGData") return WriteFrame(fd, PNGReply(state.Icon(Text(request, "bundleId")))).has_value();
  if (command == "getHomeScreenWallpaperPNGData") return WriteFrame(fd, PNGReply(state.Wallpaper())).has_value();
  if (command == "getHomeScreenIconMetrics") return WriteFrame(fd, Value(state.phone().metrics)).has_value();
  return WriteFrame(fd, Value(Dict{{"Error", Value("UnknownCommand")}})).has_value();
}

}  // namespace

void ServeSpringBoard(int fd, PhoneState& state) {
  ServeRequests(fd, state, [&](const Value& request) { return AnswerSpringBoard(fd, state, request); });
}

}  // namespace corvane::simphone
