// Test fixture: a small phone profile for the simulated iPhone, with an app
// of each naming case, an app without an icon, metrics of each wire type
// and a two-list layout.
#pragma once

#include <map>
#include <string>

namespace corvane::device::testing {

// List 0, the dock, holds Mail; list 1, the only page, holds No Icon and the folder Work. A
// folder's iconLists is itself a list of pages, hence the doubled array around the photo editor.
// The reading test parses this same text as its expected value, so an edit here changes both sides
// together.
inline const char* kProfileLayout =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<plist version=\"1.0\"><array>"
    "<array><dict><key>bundleIdentifier</key><string>com.example.mail</string>"
    "<key>displayName</key><string>Mail</string></dict></array>"
    "<array><dict><key>bundleIdentifier</key><string>com.example.noicon</string>"
    "<key>displayName</key><string>No Icon</string></dict>"
    "<dict><key>displayName</key><string>Work</string><key>listType</key><string>folder</string>"
    "<key>iconLists</key><array><array><dict><key>bundleIdentifier</key>"
    "<string>com.example.photoEditor</string></dict></array></array></dict></array>"
    "</array></plist>";

// Keys are paths inside the profile folder, as SimPhone expects. The tests rely on details here:
// columns as an integer, width as a real, rows as text that the merge must drop, and the app
// without an icon.
inline std::map<std::string, std::string> SmallProfile() {
  return {
      {"phone.json", R"({
  "name": "Test Phone", "ios": "17.5", "model": "iPhone15,2",
  "udid": "00008030-0000000000000001",
  "metrics": {"homeScreenIconColumns": 5, "homeScreenIconRows": "seven",
              "homeScreenIconWidth": 60.5},
  "apps": [
    {"bundle": "com.example.mail", "name": "Mail", "bundle_name": "MailApp", "type": "User",
     "store_id": "1108187390", "version": "2.1"},
    {"bundle": "com.example.noicon", "name": "No Icon", "type": "User", "icon": false},
    {"bundle": "com.example.photoEditor", "type": "User"},
    {"bundle": "com.example.bundleonly", "bundle_name": "Bundle Only", "type": "System"},
    {"bundle": "", "name": "Nameless"},
    {"bundle": "com.example.textstore", "name": "Text Store", "store_id": "abc"}
  ]
})"},
      {"layout.plist", kProfileLayout},
  };
}

}  // namespace corvane::device::testing
