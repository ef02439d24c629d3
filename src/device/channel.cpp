/*
 * Holds the process-wide reply timeout as an atomic count of milliseconds, so threads can share it
 * without a lock.
 */
#include "device/channel.h"

#include <atomic>

namespace corvane::device {

namespace {
std::atomic<int64_t> reply_timeout_ms{10000};
}  // namespace

void SetReplyTimeout(std::chrono::milliseconds timeout) { reply_timeout_ms = timeout.count(); }

std::chrono::milliseconds ReplyTimeout() { return std::chrono::milliseconds(reply_timeout_ms.load()); }

}  // namespace corvane::device
