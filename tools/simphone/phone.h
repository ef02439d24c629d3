// The phone the simulator plays: its identity, grid metrics, installed apps
// and Home Screen layout, loaded from a profile folder or made up.
//
// A Phone is a plain value: built once at start-up, then read by every
// connection. The layout that writes change lives in PhoneState
// (state.h), which starts from this one.
#pragma once

#include <string>
#include <vector>

#include "base/error.h"
#include "model/items.h"
#include "plist/value.h"

namespace corvane::simphone {

// One installed app as the profile gives it; empty fields are not sent.
struct PhoneApp {
  std::string bundle;
  std::string name;         // CFBundleDisplayName
  std::string bundle_name;  // CFBundleName
  std::string type;         // ApplicationType
  std::string store_id;     // AppStoreItemIdentifier
  std::string version;      // CFBundleShortVersionString
  bool has_icon = true;
};

struct Phone {
  std::string name;
  std::string ios;
  std::string model;
  std::string udid;
  // The getHomeScreenIconMetrics reply, values already in their wire types.
  plist::Dict metrics;
  std::vector<PhoneApp> apps;
  model::Layout layout;
  // The profile folder, where icons, the wallpaper and kept writes live;
  // empty for a made-up phone.
  std::string dir;
};

// The phone in profile folder `dir` (see Usage for the format). A folder
// without phone.json gives the made-up phone with `generate` apps. Fails,
// with a text for stderr, when phone.json or layout.plist cannot be read.
Result<Phone> LoadPhone(const std::string& dir, int generate);

// A deterministic made-up phone with `app_count` installed apps: a dock of
// four, pages filled to the default grid, a folder and a widget, and every
// app somewhere on the Home Screen.
Phone GeneratePhone(int app_count);

// The default metrics in their wire types (integers as <integer>).
plist::Dict DefaultMetricsDict();

// The apps in order as a layout: a dock of up to four, then pages of
// `per_page` items.
model::Layout LayoutFromApps(const std::vector<PhoneApp>& apps, int per_page);

// The app item a phone sends for `app`.
plist::Value AppItem(const PhoneApp& app);

}  // namespace corvane::simphone
