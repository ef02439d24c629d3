#include "server/friendly.h"

#include <array>
#include <initializer_list>
#include <string_view>

#include "base/text.h"

namespace corvane::server {

namespace {

bool ContainsAny(std::string_view text, std::initializer_list<std::string_view> words) {
  for (std::string_view w : words) {
    if (text.find(w) != std::string_view::npos) return true;
  }
  return false;
}

// A text that already reads as a sentence for the user: capitalised, ended
// with a full stop, and free of paths, colons and format marks.
bool IsWholeSentence(std::string_view text) {
  return text.size() >= 2 && text.front() >= 'A' && text.front() <= 'Z' && text.back() == '.' &&
         text.find_first_of("/:%") == std::string_view::npos;
}

}  // namespace

std::string Friendly(const Error* error) { return error == nullptr ? "" : Friendly(*error); }

std::string Friendly(const Error& error) {
  bool sentinel = false;
  const std::string* device_message = nullptr;
  for (const Error* e = &error; e != nullptr; e = e->cause()) {
    sentinel = sentinel || e->kind() == ErrorKind::kNoDevice;
    if (device_message == nullptr && e->kind() == ErrorKind::kDevice && !e->text().empty())
      device_message = &e->text();
  }
  std::string text = LowerASCII(error.chain_text());

  if (sentinel || ContainsAny(text, {"no device found", "device not found", "not found"}))
    return "No iPhone was found. Connect your iPhone with a cable, unlock it, and tap Trust if it asks.";
  if (ContainsAny(text, {"pair"}))
    return "Your iPhone has not been paired with this Mac yet. Unlock your iPhone, tap Trust when it "
           "asks, and then try again.";
  if (ContainsAny(text, {"password", "passcode"}))
    return "Your iPhone is locked. Unlock it, and then try again.";
  if (ContainsAny(text, {"usbmuxd", "connection refused"}))
    return "Corvane could not reach the Apple service that talks to iPhones. Try unplugging your "
           "iPhone and plugging it back in.";
  if (ContainsAny(text, {"timeout", "timed out", "eof", "broken pipe", "connection reset"}))
    return "The connection to your iPhone was interrupted. Make sure it is still connected and "
           "unlocked, and then try again.";
  if (device_message != nullptr) return *device_message;
  if (IsWholeSentence(error.text())) return error.text();
  return "Something went wrong while talking to your iPhone. Make sure it is connected and "
         "unlocked, and then try again.";
}

}  // namespace corvane::server
