// The SpringBoard service: the layout, icons, wallpaper and grid metrics.
// Its replies are binary property lists, as a phone's SpringBoard sends.
#include <cstdio>

#include "simphone/services.h"
#include "simphone/wire.h"

namespace corvane::simphone {

namespace {

bool Reply(int fd, plist_t reply) { return WriteFrame(fd, reply, Form::kBinary).has_value(); }

Plist PNGReply(std::string_view png) { return Dict("pngData", Data(png)); }

bool SetIconState(int fd, PhoneState& state, plist_t request) {
  auto outcome = state.Write(Get(request, "iconState"));
  if (!outcome) {
    // The phone took the layout; only the profile copy failed. Say so where
    // the person running the demo will see it, and answer as usual.
    std::fprintf(stderr, "corvane-simphone: could not save the layout: %s\n",
                 outcome.error().chain_text().c_str());
  }
  if ((outcome && *outcome == WriteOutcome::kRefused) || state.options().set_reply == SetReply::kErrorTaken) {
    return Reply(fd, Dict("Error", Str("ImportFailed"), "ErrorDescription",
                          Str("The layout could not be imported."))
                         .get());
  }
  switch (state.options().set_reply) {
    case SetReply::kEmpty: return WriteEmptyFrame(fd).has_value();
    case SetReply::kNone: return true;
    case SetReply::kDrop: return false;
    default: return Reply(fd, NewDict().get());
  }
}

bool AnswerSpringBoard(int fd, PhoneState& state, plist_t request) {
  std::string command = TextAt(request, "command");
  if (command == "getIconState") {
    if (state.options().dict_layout) return Reply(fd, Dict("Error", Str("Locked")).get());
    return Reply(fd, state.ReadLayout().get());
  }
  if (command == "setIconState") return SetIconState(fd, state, request);
  if (command == "getIconPNGData") {
    std::string bundle = TextAt(request, "bundleId");
    if (!state.options().slow_icon.empty() && bundle == state.options().slow_icon) SleepUnlessStopping(5000);
    return Reply(fd, PNGReply(state.Icon(bundle)).get());
  }
  if (command == "getHomeScreenWallpaperPNGData") return Reply(fd, PNGReply(state.Wallpaper()).get());
  if (command == "getHomeScreenIconMetrics") {
    if (state.options().drop_metrics) return false;
    return Reply(fd, Copy(state.phone().metrics.get()).get());
  }
  return Reply(fd, Dict("Error", Str("UnknownCommand")).get());
}

}  // namespace

void ServeSpringBoard(int fd, PhoneState& state) {
  ServeRequests(fd, state, [&](plist_t request) { return AnswerSpringBoard(fd, state, request); });
}

}  // namespace corvane::simphone
