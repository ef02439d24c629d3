// The apps installed on the phone, from its installation proxy.
//
// The listing arrives in batches and ends with Status "Complete"; a reply
// that reports an error ends it with an error instead, so a phone that
// cannot list never keeps Corvane reading. Every read is bounded by the
// reply timeout. Safe from any thread; calls share nothing.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "device/channel.h"
#include "device/info.h"
#include "device/usbmux.h"
#include "plist/value.h"

namespace corvane::device {

// The installed apps in the phone's order; entries without a bundle
// identifier are skipped. Connection and transfer failures are the
// component's technical errors as they are; an error status from the phone
// is a device-layer sentence with the phone's answer as its cause.
Result<std::vector<App>> InstalledApps(const Entry& entry);
// The same on an open installation-proxy connection, which stays open.
Result<std::vector<App>> InstalledApps(Channel& channel);

// The value under `key` as text: empty when absent; text as it is;
// integers in decimal; reals rounded to no decimal places; anything else
// in its plain text form.
std::string pick(const plist::Dict& reply, std::string_view key);

}  // namespace corvane::device
