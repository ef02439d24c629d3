/*
 * Moves length-prefixed property lists over sockets. ReadExact and WriteAll loop around WaitFor,
 * which polls in slices and gives up once g_stop is set. The usbmux and frame functions build on
 * those two, and the readers check the announced length before they allocate a body.
 */
#include "simphone/wire.h"

#include <poll.h>
#include <sys/socket.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>


namespace corvane::simphone {

namespace {

// Nothing here clears it, so after a stop each later wait fails as well.
std::atomic<bool> g_stop{false};

// Also the longest a single poll or sleep runs before the stop flag is looked at again.
constexpr int kPollSliceMs = 100;
constexpr uint32_t kMuxHeaderSize = 16;
constexpr uint32_t kMuxVersion = 1;
constexpr uint32_t kMuxPlistMessage = 8;
// Far above any real message; keeps a garbage length from allocating wildly.
constexpr uint32_t kMaxMessage = 64u << 20;

void PutLE32(uint32_t v, std::string* out) {
  for (int i = 0; i < 4; ++i) out->push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}

// The caller must make sure that at + 4 bytes exist. The cast to uint8_t matters where char is
// signed: a byte of 0x80 would otherwise be sign-extended and overwrite the higher bits.
uint32_t GetLE32(std::string_view b, size_t at) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<uint8_t>(b[at + i]);
  return v;
}

void PutBE32(uint32_t v, std::string* out) {
  for (int i = 3; i >= 0; --i) out->push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}

// Most significant byte first: 00 00 01 00 reads as 256.
uint32_t GetBE32(std::string_view b) {
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v = (v << 8) | static_cast<uint8_t>(b[i]);
  return v;
}

// Waits until `fd` is ready for `events`; false once stopping.
Result<void> WaitFor(int fd, short events) {
  while (!Stopping()) {
    pollfd p{fd, events, 0};
    int n = poll(&p, 1, kPollSliceMs);
    // A hangup or socket error also makes poll return a positive count; the recv or send that
    // follows reports it.
    if (n > 0) return {};
    // A timeout (0) and an interrupted poll both go round again, which rechecks the stop flag.
    if (n < 0 && errno != EINTR) return Error(std::string("poll: ") + std::strerror(errno));
  }
  return Error("stopping");
}

Result<Plist> DecodeMessage(std::string_view bytes) {
  auto value = Decode(bytes);
  if (!value) return Error("undecodable message", ErrorKind::kBare, value.error());
  return std::move(*value);
}

}  // namespace

void RequestStop() { g_stop.store(true); }
bool Stopping() { return g_stop.load(); }

// A 250 ms sleep runs as slices of about 100, 100 and 50 ms. The steady clock keeps changes to the
// system time from stretching it.
void SleepUnlessStopping(int ms) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!Stopping()) {
    auto left = end - std::chrono::steady_clock::now();
    if (left <= std::chrono::milliseconds(0)) return;
    std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(
        left, std::chrono::milliseconds(kPollSliceMs)));
  }
}

// With n at 0 it returns an empty string without waiting. On an error, bytes already received are
// lost, so the stream cannot be resumed at a message boundary.
Result<std::string> ReadExact(int fd, size_t n) {
  std::string out(n, '\0');
  size_t got = 0;
  while (got < n) {
    TRY(WaitFor(fd, POLLIN));
    ssize_t r = recv(fd, out.data() + got, n - got, 0);
    if (r == 0) return Error("eof");
    if (r < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      return Error(std::string("recv: ") + std::strerror(errno));
    }
    got += static_cast<size_t>(r);
  }
  return out;
}

Result<void> WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    TRY(WaitFor(fd, POLLOUT));
    // MSG_NOSIGNAL turns a write to a closed peer into an EPIPE error instead of a SIGPIPE, which
    // by default ends the process.
    ssize_t r = send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (r < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      return Error(std::string("send: ") + std::strerror(errno));
    }
    // The kernel may accept only part: if it takes 600 of 1000 bytes, the next round sends the
    // remaining 400.
    bytes.remove_prefix(static_cast<size_t>(r));
  }
  return {};
}

Result<MuxMessage> ReadMuxMessage(int fd) {
  std::string header = TRY(ReadExact(fd, kMuxHeaderSize));
  uint32_t length = GetLE32(header, 0);
  uint32_t type = GetLE32(header, 8);
  // The length includes the header, so 216 means a 200-byte body. The lower bound must be checked
  // before the subtraction below, which is unsigned and would wrap to a huge size.
  if (length < kMuxHeaderSize || length > kMaxMessage) return Error("bad usbmux length");
  if (type != kMuxPlistMessage) return Error("only plist usbmux messages are served");
  std::string body = TRY(ReadExact(fd, length - kMuxHeaderSize));
  MuxMessage message;
  message.tag = GetLE32(header, 12);
  message.body = TRY(DecodeMessage(body));
  return message;
}

Result<void> WriteMuxMessage(int fd, uint32_t tag, plist_t body) {
  std::string payload = Encode(body, Form::kXML);
  std::string out;
  PutLE32(static_cast<uint32_t>(payload.size()) + kMuxHeaderSize, &out);
  PutLE32(kMuxVersion, &out);
  PutLE32(kMuxPlistMessage, &out);
  PutLE32(tag, &out);
  out += payload;
  return WriteAll(fd, out);
}

// Unlike the usbmux length, this one counts the body alone, so 0 is accepted and hands
// DecodeMessage an empty string.
Result<Plist> ReadFrame(int fd) {
  std::string length_bytes = TRY(ReadExact(fd, 4));
  uint32_t length = GetBE32(length_bytes);
  if (length > kMaxMessage) return Error("bad frame length");
  std::string body = TRY(ReadExact(fd, length));
  return DecodeMessage(body);
}

Result<void> WriteFrame(int fd, plist_t body, Form form) {
  std::string payload = Encode(body, form);
  std::string out;
  PutBE32(static_cast<uint32_t>(payload.size()), &out);
  out += payload;
  return WriteAll(fd, out);
}

// The explicit size is needed: built from the literal alone, the view would end at the first zero
// byte and nothing would be sent.
Result<void> WriteEmptyFrame(int fd) { return WriteAll(fd, std::string_view("\0\0\0\0", 4)); }

}  // namespace corvane::simphone
