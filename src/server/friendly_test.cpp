/*
 * Feeds error chains to Friendly and compares the one sentence that comes back. The cases cover
 * each step of its order: a known kind anywhere in the chain, then a device message, then an
 * outermost text that is already a sentence, then the general sentence. Further cases put
 * misleading words into paths and names, which must not change the answer.
 */
#include "server/friendly.h"

#include <gtest/gtest.h>

namespace corvane::server {
namespace {

// These constants repeat the sentences in friendly.cpp word for word, so a rewording there has to
// be made here too.
const std::string kNoPhone =
    "No iPhone was found. Connect your iPhone with a cable, unlock it, and tap Trust if it asks.";
const std::string kNotPaired =
    "Your iPhone has not been paired with this Mac yet. Unlock your iPhone, tap Trust when it asks, and then try "
    "again.";
const std::string kLocked = "Your iPhone is locked. Unlock it, and then try again.";
const std::string kNoService =
    "Corvane could not reach the Apple service that talks to iPhones. Try unplugging your iPhone and plugging it "
    "back in.";
const std::string kInterrupted =
    "The connection to your iPhone was interrupted. Make sure it is still connected and unlocked, and then try "
    "again.";
// The last resort, expected when no kind matches, no device message exists and the outermost text
// fails IsWholeSentence.
const std::string kGeneral =
    "Something went wrong while talking to your iPhone. Make sure it is connected and unlocked, and then try again.";

// Builds a two-link chain with the device message outside and the cause inside. With the default
// kBare cause no rule matches, so `message` itself is the answer; a listed `cause_kind` overrides
// it.
Error Device(const std::string& message, const std::string& cause, ErrorKind cause_kind = ErrorKind::kBare) {
  return Error::Plain(ErrorKind::kDevice, message, Error(cause, cause_kind));
}

TEST(FriendlyTest, WordsEveryErrorAsOneSentence) {
  // Never an expected result: it wraps a kInterrupted cause, whose own sentence has to win.
  const std::string kDidNotAnswer =
      "Your iPhone did not answer. Make sure it is still connected and unlocked, and then try again.";
  // Comes back unchanged through IsWholeSentence, which sees only the outermost text; the path in
  // the cause beneath it has no effect.
  const std::string kUnreadable = "That layout could not be opened. It may have been moved or deleted.";
  struct Case {
    const char* label;
    Error error;
    std::string want;
  };
  // Rule order outranks chain depth: with kInterrupted outside and kNoDevice inside, the whole
  // chain is searched for kNoDevice first, so kNoPhone wins. "Saved 100% of it." has its capital
  // and full stop but fails on the percent sign.
  const Case cases[] = {
      {"sentinel", Error("wrapper", ErrorKind::kBare, Error::NoDevice()), kNoPhone},
      {"pairing", Device("Could not talk to it.", "lockdown: invalid pair record", ErrorKind::kNotPaired), kNotPaired},
      {"passcode", Error("lockdown error: PasswordProtected", ErrorKind::kLocked), kLocked},
      {"daemon", Error("dial unix /var/run/usbmuxd: connection refused", ErrorKind::kNoDaemon), kNoService},
      {"timeout beats the wrapper's message",
       Device(kDidNotAnswer, "receive: operation timeout", ErrorKind::kInterrupted), kInterrupted},
      {"no device beats a broken connection",
       Error("gone", ErrorKind::kInterrupted, Error("device not found", ErrorKind::kNoDevice)), kNoPhone},
      {"device message", Device("That iPhone refused the layout.", "status 7"), "That iPhone refused the layout."},
      {"device message deep in the chain",
       Error("apply failed", ErrorKind::kBare, Device("That iPhone refused the layout.", "status 7")),
       "That iPhone refused the layout."},
      {"whole sentence", Error("A page can hold at most 24 icons, and this one is full."),
       "A page can hold at most 24 icons, and this one is full."},
      {"path with a colon", Error("/home/u/x.plist: permission denied"), kGeneral},
      {"format mark", Error("Saved 100% of it."), kGeneral},
      {"lower-case start", Error("something broke."), kGeneral},
      {"no full stop", Error("Something broke"), kGeneral},
      {"store sentence", Error::Plain(ErrorKind::kStore, kUnreadable, Error("open x: No such file or directory")),
       kUnreadable},
      // Words in paths and names are never read as causes.
      {"a folder named repairs",
       Error::Plain(ErrorKind::kStore, kUnreadable, Error("open /home/u/repairs/x.plist: not found")), kUnreadable},
      {"a home named geoff", Error("read /home/geoff/timeout.plist: eof, broken pipe"), kGeneral},
      {"an app named Passcode Keeper",
       Device("Your iPhone did not send an icon for that app.", "icon of com.x.passcode not found"),
       "Your iPhone did not send an icon for that app."},
  };
  // All cases share this line, so the label is what tells a failing one apart.
  for (const Case& c : cases) EXPECT_EQ(Friendly(c.error), c.want) << c.label;
  // Selects the pointer overload, which returns empty text without dereferencing.
  EXPECT_EQ(Friendly(nullptr), "");
}

}  // namespace
}  // namespace corvane::server
