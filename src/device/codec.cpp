/*
 * Turns property lists into length-prefixed frames on a Channel and back. WriteMessage sends what
 * EncodeMessage builds. Both readers end in ReadRest, which completes the length, gathers the body
 * through ReadUntil and passes it to DecodeBody; ReadMessageWithin adds a first Receive of its own
 * and hands on the bytes it got. Nothing is kept between calls, so a read that times out part way
 * leaves the channel inside a frame.
 */
#include "device/codec.h"

#include <algorithm>
#include <cstdint>

#include "plist/reader.h"
#include "plist/xml_writer.h"

namespace corvane::device {

namespace {

using Clock = std::chrono::steady_clock;

std::string Milliseconds(std::chrono::milliseconds ms) {
  std::string text = std::to_string(ms.count());
  text.append(" ms");
  return text;
}

Error Timeout(size_t got, size_t want, std::chrono::milliseconds limit) {
  std::string text = "timeout: the iPhone sent ";
  if (got == 0) {
    text.append("no reply");
  } else {
    text.append("only ").append(std::to_string(got)).append(" of ").append(std::to_string(want));
    text.append(" bytes");
  }
  text.append(" within ").append(Milliseconds(limit));
  return Error(std::move(text), ErrorKind::kInterrupted);
}

// Fills buffer[*got..size) before `deadline`; a time-out names `whole`
// (when given) as the size wanted.
Result<void> ReadUntil(Channel& channel, char* buffer, size_t size, size_t* got,
                       Clock::time_point deadline, std::chrono::milliseconds limit, size_t whole = 0) {
  while (*got < size) {
    // Rounds up so that a remainder of 0.4 ms still waits 1 ms; rounding down would give 0 and
    // report a timeout early. A Receive that returns 0 simply comes back here to be measured
    // against the deadline.
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return Timeout(*got, whole == 0 ? size : whole, limit);
    *got += TRY(channel.Receive(buffer + *got, size - *got, left));
  }
  return {};
}

Result<plist::Value> ReadRest(Channel& channel, char (&header)[4], size_t header_got) {
  std::chrono::milliseconds limit = ReplyTimeout();
  TRY(ReadUntil(channel, header, sizeof header, &header_got, Clock::now() + limit, limit));
  // Each byte goes through uint8_t first, because a signed char of 0xff would spread ones over the
  // higher bytes. The bytes 00 0f 42 40 give 1000000.
  uint32_t length = (uint32_t{static_cast<uint8_t>(header[0])} << 24) |
                    (uint32_t{static_cast<uint8_t>(header[1])} << 16) |
                    (uint32_t{static_cast<uint8_t>(header[2])} << 8) |
                    uint32_t{static_cast<uint8_t>(header[3])};
  if (length > plist::kMaxBytes) {
    std::string text = "the iPhone sent a message of ";
    text.append(std::to_string(length)).append(" bytes, more than Corvane reads");
    return Error(std::move(text));
  }
  // The buffer grows with what arrives: a length alone, which costs the
  // phone four bytes, does not make Corvane allocate and clear megabytes.
  constexpr size_t kStep = 64u << 10;
  std::string body;
  size_t got = 0;
  // The body gets a fresh deadline after the length, but its steps share it, so a phone that
  // trickles data cannot extend the wait step by step.
  Clock::time_point deadline = Clock::now() + limit;
  while (got < length) {
    // Since got carries on across steps, a body of 100000 bytes grows to 65536 and then to 100000.
    body.resize(std::min<size_t>(length, got + kStep));
    TRY(ReadUntil(channel, body.data(), body.size(), &got, deadline, limit, length));
  }
  return DecodeBody(body);
}

}  // namespace

std::string EncodeMessage(const plist::Value& message) {
  std::string frame(4, '\0');
  frame.append(plist::WriteXML(message));
  uint32_t length = static_cast<uint32_t>(frame.size() - 4);
  // Writes the highest byte first over the four placeholders: the shifts are 24, 16, 8 and 0.
  for (int i = 0; i < 4; ++i) frame[i] = static_cast<char>(length >> (24 - 8 * i));
  return frame;
}

Result<plist::Value> DecodeBody(std::string_view body) {
  if (body.empty()) return plist::Value(plist::Dict{});
  Result<plist::Value> value = plist::Read(body);
  if (!value) {
    return Error("the iPhone sent a message that is not a property list", ErrorKind::kBare,
                 std::move(value).error());
  }
  return value;
}

Result<void> WriteMessage(Channel& channel, const plist::Value& message) {
  return channel.Send(EncodeMessage(message));
}

Result<plist::Value> ReadMessage(Channel& channel) {
  char header[4];
  return ReadRest(channel, header, 0);
}

Result<std::optional<plist::Value>> ReadMessageWithin(Channel& channel,
                                                      std::chrono::milliseconds wait) {
  char header[4];
  // A wait of zero or less becomes 1 ms. Anywhere from one to four length bytes may arrive, and
  // ReadRest fetches the others.
  size_t got = TRY(channel.Receive(header, sizeof header, std::max(wait, std::chrono::milliseconds(1))));
  if (got == 0) return std::optional<plist::Value>();
  return std::optional<plist::Value>(TRY(ReadRest(channel, header, got)));
}

}  // namespace corvane::device
