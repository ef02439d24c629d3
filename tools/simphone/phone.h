// The phone the simulator plays: its identity, grid metrics, installed apps
// and Home Screen layout, loaded from a profile folder or made up.
//
// A Phone is built once at start-up, then only read by every connection
// (its trees are copied, never changed). The layout that writes change
// lives in PhoneState (state.h), which starts from a copy of this one.
#pragma once

#include <string>
#include <vector>

#include "base/error.h"
#include "simphone/node.h"

namespace corvane::simphone {

// One installed app as the profile gives it; empty fields are not sent.
struct PhoneApp {
  std::string bundle;
  std::string name;         // CFBundleDisplayName
  std::string bundle_name;  // CFBundleName
  std::string type;         // ApplicationType
  std::string store_id;     // AppStoreItemIdentifier
  std::string version;      // CFBundleShortVersionString
  std::string genre;        // the App Store genre in iTunesMetadata
  bool has_icon = true;
};

struct Phone {
  std::string name;
  std::string ios;
  std::string model;
  std::string udid;
  // The getHomeScreenIconMetrics reply, values already in their wire types.
  Plist metrics;
  std::vector<PhoneApp> apps;
  // The icon state: an array of the dock, then the pages.
  Plist layout;
  // The profile folder, where icons, the wallpaper and kept writes live;
  // empty for a made-up phone.
  std::string dir;
};

// The phone in profile folder `dir` (see Usage for the format). A folder
// without phone.json gives the made-up phone with `generate` apps. Fails,
// with a text for stderr, when phone.json or layout.plist cannot be read.
Result<Phone> LoadPhone(const std::string& dir, int generate);

// A deterministic made-up phone with `app_count` installed apps: a dock of
// four, pages filled to its 4 × 6 grid, a folder and a widget, and every
// app somewhere on the Home Screen.
Phone GeneratePhone(int app_count);

// The made-up phone's metrics in their wire types (integers as <integer>).
Plist MadeUpMetrics();

// The apps in order as a layout: a dock of up to four, then pages of
// `per_page` items.
Plist LayoutFromApps(const std::vector<PhoneApp>& apps, int per_page);

// The app item a phone sends for `app`.
Plist AppItem(const PhoneApp& app);

// The name a phone shows for an app that has none of its own, made from
// its bundle identifier: the last part that holds a letter, split into
// words at "-", "_" and where a capital follows a small letter or digit,
// each word capitalised ("com.example.photoEditor" gives "Photo Editor");
// "App" when no part holds a letter.
std::string NameFromBundle(std::string_view bundle);

}  // namespace corvane::simphone
