// The request loop the services share.
#include "simphone/services.h"

#include "simphone/wire.h"

namespace corvane::simphone {

void ServeRequests(int fd, PhoneState& state, const std::function<bool(plist_t request)>& answer) {
  while (true) {
    auto request = ReadFrame(fd);
    if (!request) return;
    // Checked before the delay, so a dropped request ends at once.
    if (!state.AdmitServiceRequest()) return;
    if (state.options().slow_ms > 0) SleepUnlessStopping(state.options().slow_ms);
    // Checked after the sleep, so a stop during the delay ends the connection without a late
    // reply.
    if (Stopping() || !answer(request->get())) return;
  }
}

}  // namespace corvane::simphone
