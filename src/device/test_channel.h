// A channel that plays a script, for tests of what is read from the phone:
// short reads, silence, garbage, and whole framed messages.
#pragma once

#include <algorithm>
#include <chrono>
#include <deque>
#include <string>
#include <string_view>
#include <thread>

#include "device/channel.h"

namespace corvane::device::testing {

// Hands out one scripted chunk per receive; when the script runs out it
// either reports the end of the connection or stays silent.
class ScriptedChannel : public Channel {
 public:
  enum class AtEnd { kClose, kSilence };
  ScriptedChannel(std::deque<std::string> chunks, AtEnd at_end)
      : chunks_(std::move(chunks)), at_end_(at_end) {}

  Result<void> Send(std::string_view bytes) override {
    sent.append(bytes);
    ++sends;
    return {};
  }
  Result<size_t> Receive(char* buffer, size_t size, std::chrono::milliseconds wait) override {
    if (chunks_.empty()) {
      if (at_end_ == AtEnd::kClose) return Error("eof, the iPhone closed the connection");
      std::this_thread::sleep_for(wait);
      return size_t{0};
    }
    std::string& front = chunks_.front();
    size_t n = std::min(size, front.size());
    front.copy(buffer, n);
    front.erase(0, n);
    if (front.empty()) chunks_.pop_front();
    return n;
  }

  std::string sent;
  int sends = 0;

 private:
  std::deque<std::string> chunks_;
  AtEnd at_end_;
};

inline std::string Frame(std::string_view body) {
  std::string frame(4, '\0');
  for (int i = 0; i < 4; ++i) frame[i] = static_cast<char>(body.size() >> (24 - 8 * i));
  frame.append(body);
  return frame;
}

}  // namespace corvane::device::testing
