// The Home Screen service client: one open connection on which Corvane asks
// for the layout, icons, the wallpaper and the grid metrics, and sends a new
// layout.
//
// Requests on one Springboard go strictly one at a time (write one request,
// read its one reply), so a Springboard belongs to one thread at a time.
// It is move-only and closes its connection when destroyed. Every failure
// is a device-layer sentence for the user with the connection's technical
// error as its cause; image replies without data are sentences without a
// cause. Every read is bounded by the reply timeout of channel.h; a read
// that fails (a timeout included) closes the connection, so a late reply
// is never taken for the next request's, and later requests fail at once.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "device/channel.h"
#include "device/info.h"
#include "device/usbmux.h"
#include "model/items.h"
#include "plist/value.h"

namespace corvane::device {

class Springboard {
 public:
  // An already open connection; OpenSpringboard is the usual way in.
  explicit Springboard(std::unique_ptr<Channel> channel);
  Springboard(Springboard&&) noexcept = default;
  Springboard& operator=(Springboard&&) noexcept = default;
  ~Springboard() = default;

  // Closes the connection; nothing happens when there is none.
  Result<void> Close();
  // False once closed, or after a failed request closed it.
  bool IsOpen() const { return channel_ != nullptr; }

  // Writes `request` and reads one reply; a reply that is not a dictionary
  // comes back as {_raw: reply}.
  Result<plist::Dict> call(const plist::Dict& request);

  // Writes `request` and waits at most `wait` for one reply: nullopt when
  // none came in that time (phones often send nothing after a new layout).
  // A zero-length reply is an empty dictionary. After nullopt a late reply
  // may still be on its way, so the caller should close the connection.
  Result<std::optional<plist::Value>> callWithin(const plist::Dict& request,
                                                 std::chrono::milliseconds wait);

  // The icon state as decoded: list 0 the dock, then the pages.
  Result<model::Layout> IconState();
  // The PNG bytes of an app's icon and of the Home Screen wallpaper.
  Result<std::string> IconPNG(std::string_view bundle);
  Result<std::string> WallpaperPNG();
  // The phone's grid metrics merged over the defaults; the defaults alone
  // when the phone cannot report them. Never fails.
  ::corvane::device::Metrics Metrics();

 private:
  Result<void> Send(const plist::Value& request, std::string_view write_failure);
  // One reply; a failed read closes the connection.
  Result<plist::Value> Receive(std::string_view read_failure);
  Result<std::string> Image(const plist::Dict& request, std::string_view missing);

  std::unique_ptr<Channel> channel_;
};

// Starts the Home Screen service on the phone of `entry`.
Result<Springboard> OpenSpringboard(const Entry& entry);

// The phone's metric reply over the defaults: every number (real, signed
// or unsigned integer) it reports under its key, other values dropped, and
// each default key it did not supply. A reply that is not a dictionary
// gives the defaults.
::corvane::device::Metrics MergeMetrics(const plist::Value& reply);

// How the phone judged a new layout, from its reply to "setIconState"
// (null for no reply).
struct ReplyJudgement {
  bool accepted = false;
  std::string text;
};
ReplyJudgement DescribeReply(const plist::Dict* reply);

}  // namespace corvane::device
