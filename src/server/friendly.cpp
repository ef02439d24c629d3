#include "server/friendly.h"

#include <string_view>


namespace corvane::server {

namespace {

// A text that already reads as a sentence for the user: capitalised, ended
// with a full stop, and free of paths, colons and format marks.
bool IsWholeSentence(std::string_view text) {
  return text.size() >= 2 && text.front() >= 'A' && text.front() <= 'Z' && text.back() == '.' &&
         text.find_first_of("/:%") == std::string_view::npos;
}

// The sentence for each kind of device failure, most telling first: a
// missing phone explains a broken connection, not the other way round.
struct KindSentence {
  ErrorKind kind;
  const char* sentence;
};
constexpr KindSentence kByKind[] = {
    {ErrorKind::kNoDevice,
     "No iPhone was found. Connect your iPhone with a cable, unlock it, and tap Trust if it asks."},
    {ErrorKind::kNotPaired,
     "Your iPhone has not been paired with this Mac yet. Unlock your iPhone, tap Trust when it asks, and then try "
     "again."},
    {ErrorKind::kLocked, "Your iPhone is locked. Unlock it, and then try again."},
    {ErrorKind::kNoDaemon,
     "Corvane could not reach the Apple service that talks to iPhones. Try unplugging your iPhone and plugging it "
     "back in."},
    {ErrorKind::kInterrupted,
     "The connection to your iPhone was interrupted. Make sure it is still connected and unlocked, and then try "
     "again."},
};

}  // namespace

std::string Friendly(const Error* error) { return error == nullptr ? "" : Friendly(*error); }

// Only kinds are matched, never words: texts in the chain may hold paths
// and app names ("repairs", "geoff") that would read as something else.
std::string Friendly(const Error& error) {
  const std::string* device_message = nullptr;
  for (const KindSentence& rule : kByKind) {
    for (const Error* e = &error; e != nullptr; e = e->cause()) {
      if (e->kind() == rule.kind) return rule.sentence;
    }
  }
  for (const Error* e = &error; e != nullptr && device_message == nullptr; e = e->cause()) {
    if (e->kind() == ErrorKind::kDevice && !e->text().empty()) device_message = &e->text();
  }
  if (device_message != nullptr) return *device_message;
  if (IsWholeSentence(error.text())) return error.text();
  return "Something went wrong while talking to your iPhone. Make sure it is connected and "
         "unlocked, and then try again.";
}

}  // namespace corvane::server
