// The phone while it runs: the layout that writes change, the count of
// service requests behind -drop-after, and the images, shared by every
// connection.
//
// Thread-safe: the mutable parts are guarded by one mutex, held only for
// copies and small updates, never across a socket read or write.
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "base/error.h"
#include "simphone/node.h"
#include "simphone/options.h"
#include "simphone/phone.h"

namespace corvane::simphone {

// What happened to a setIconState.
enum class WriteOutcome { kTaken, kIgnored, kRefused };

class PhoneState {
 public:
  PhoneState(Phone phone, Options options);

  // Set once at construction; never changes.
  const Phone& phone() const { return phone_; }
  const Options& options() const { return options_; }

  // A copy of the layout the phone holds now.
  Plist CurrentLayout() const;
  // What getIconState answers: the layout, or while a write settles
  // (-adjust-writes) the next of its stages.
  Plist ReadLayout();

  // Applies the write flags to a written icon state: refused by
  // -set-reply error or when it is not an array, ignored by
  // -ignore-writes, otherwise taken (rearranged by -rearrange-writes, and
  // saved to the profile by -keep-writes). A failed save is returned as an
  // error; the write is still taken in memory.
  Result<WriteOutcome> Write(plist_t icon_state);

  // Counts one service request; false when -drop-after says this one's
  // connection must be closed without a reply.
  bool AdmitServiceRequest();

  // Takes the one SpringBoard connection -one-springboard allows; false
  // when another is open. Without the flag every connection is taken.
  // Each true is paired with one ReleaseSpringBoard.
  bool TakeSpringBoard();
  void ReleaseSpringBoard();

  // The icon of `bundle`: the profile's file, else generated; empty for an
  // app the profile lists without an icon.
  std::string Icon(const std::string& bundle);
  std::string Wallpaper();

 private:
  const PhoneApp* FindApp(const std::string& bundle) const;

  // Set once at construction.
  const Phone phone_;
  const Options options_;

  // Guarded by mu_.
  mutable std::mutex mu_;
  Plist layout_;
  std::vector<Plist> settling_;  // stages still to be read, first first
  long service_requests_ = 0;
  int springboard_connections_ = 0;
  std::map<std::string, std::string> icons_;
  std::string wallpaper_;
  bool wallpaper_made_ = false;
};

}  // namespace corvane::simphone
