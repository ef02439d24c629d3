// The message codec of the phone's services.
//
// A message is a 4-byte big-endian length followed by exactly that many
// bytes of property list. Corvane writes the compact XML form, length and
// body in one send (the device library reads the length with a single
// receive); it reads any form plist::Read accepts. A zero-length message
// reads as an empty dictionary. Every read is bounded by the reply timeout
// of channel.h; a message longer than plist::kMaxBytes is refused before
// anything is allocated for it.
//
// Errors are technical texts naming "timeout" or "eof" where the connection
// broke; callers put a sentence for the user in front of them.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "device/channel.h"
#include "plist/value.h"

namespace corvane::device {

// The whole frame for `message`: length then compact XML.
std::string EncodeMessage(const plist::Value& message);
// The value of a frame's body; an empty body is an empty dictionary.
Result<plist::Value> DecodeBody(std::string_view body);

Result<void> WriteMessage(Channel& channel, const plist::Value& message);
// Reads one message, waiting at most the reply timeout for each part.
Result<plist::Value> ReadMessage(Channel& channel);
// Reads one message if its first byte arrives within `wait`: nullopt when
// nothing came in that time. Once a message has begun, the rest is read
// under the reply timeout.
Result<std::optional<plist::Value>> ReadMessageWithin(Channel& channel,
                                                      std::chrono::milliseconds wait);

}  // namespace corvane::device
