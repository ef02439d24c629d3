// The made-up phone, and the item shapes a phone sends.
#include <cctype>
#include <cstdio>

#include "simphone/items.h"
#include "simphone/phone.h"

namespace corvane::simphone {

namespace {

// Seconds since 2001-01-01 for 2024-11-03T09:30:00Z: whole seconds, as
// phones reject sub-second dates in a write.
constexpr int32_t kIconModDate = 752319000;

// The made-up phone's grid: a recent large iPhone's.
constexpr int kColumns = 4;
constexpr int kRows = 6;
constexpr size_t kFolderCells = 9;

const char* const kWords[] = {"Bright", "Trail", "Pocket", "Quiet", "Swift", "Lunar", "Harbor",
                              "Maple", "Cobalt", "Ember", "Nimbus", "Pixel"};
const char* const kNouns[] = {"Notes", "Budget", "Runner", "Recipes", "Radio", "Scanner", "Journal",
                              "Weather", "Chess", "Reader", "Lens", "Tasks"};

struct SystemApp {
  const char* bundle;
  const char* name;
};
const SystemApp kSystemApps[] = {
    {"com.apple.calculator", "Calculator"}, {"com.apple.mobiletimer", "Clock"},
    {"com.apple.compass", "Compass"},       {"com.apple.weather", "Weather"},
    {"com.apple.mobilenotes", "Notes"},     {"com.apple.reminders", "Reminders"},
    {"com.apple.camera", "Camera"},         {"com.apple.mobileslideshow", "Photos"},
    {"com.apple.Maps", "Maps"},             {"com.apple.Preferences", "Settings"},
};

// Every sixth app is a built-in one, while the table lasts.
PhoneApp MadeUpApp(int i) {
  PhoneApp app;
  constexpr int kSystemCount = sizeof(kSystemApps) / sizeof(kSystemApps[0]);
  if (i % 6 == 5 && i / 6 < kSystemCount) {
    const SystemApp& s = kSystemApps[i / 6];
    app.bundle = s.bundle;
    app.name = s.name;
    app.bundle_name = s.name;
    app.type = "System";
    app.version = "18.1";
    return app;
  }
  std::string word = kWords[i % 12];
  std::string noun = kNouns[(i / 12 + i * 5) % 12];
  app.name = word + " " + noun;
  if (i >= 144) app.name.append(" ").append(std::to_string(i / 144 + 1));
  std::string bundle = "com.example." + word + noun;
  if (i >= 144) bundle.append(std::to_string(i / 144 + 1));
  for (char& c : bundle) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  app.bundle = bundle;
  app.bundle_name = word + noun;
  app.type = "User";
  app.store_id = std::to_string(1000000000 + static_cast<int64_t>(i) * 7919);
  app.version = std::to_string(1 + i % 5) + "." + std::to_string(i % 10);
  return app;
}

// A UUID-shaped text that is the same on every run.
std::string StableUUID(uint32_t seed) {
  uint64_t x = 0x9E3779B97F4A7C15ull * (seed + 1);
  char out[40];
  std::snprintf(out, sizeof out, "%08X-%04X-4%03X-8%03X-%012llX", static_cast<unsigned>(x >> 32),
                static_cast<unsigned>((x >> 16) & 0xffff), static_cast<unsigned>(x & 0xfff),
                static_cast<unsigned>((x >> 20) & 0xfff),
                static_cast<unsigned long long>((x * 31) & 0xffffffffffffull));
  return out;
}

Plist Widget(const std::string& container, const char* kind, const char* size, uint32_t seed) {
  return Dict("elementType", Str("widget"), "gridSize", Str(size), "widgetIdentifier",
              Str(container + "." + kind), "containerBundleIdentifier", Str(container), "bundleIdentifier",
              Str(container + ".widgets"), "uniqueIdentifier", Str(StableUUID(seed)));
}

// A word of a derived name: its first letter capitalised.
std::string Capitalised(std::string word) {
  if (!word.empty()) word[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(word[0])));
  return word;
}

bool HasLetter(std::string_view text) {
  for (char c : text) {
    if (std::isalpha(static_cast<unsigned char>(c))) return true;
  }
  return false;
}

}  // namespace

std::string NameFromBundle(std::string_view bundle) {
  std::string_view part;
  for (std::string_view rest = bundle; !rest.empty();) {
    size_t dot = rest.rfind('.');
    std::string_view last = dot == std::string_view::npos ? rest : rest.substr(dot + 1);
    if (HasLetter(last)) {
      part = last;
      break;
    }
    rest = dot == std::string_view::npos ? std::string_view() : rest.substr(0, dot);
  }
  std::vector<std::string> words(1);
  for (size_t i = 0; i < part.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(part[i]);
    bool boundary = i > 0 && std::isupper(c) &&
                    (std::islower(static_cast<unsigned char>(part[i - 1])) ||
                     std::isdigit(static_cast<unsigned char>(part[i - 1])));
    if (c == '-' || c == '_' || c == ' ' || boundary) words.emplace_back();
    if (c != '-' && c != '_' && c != ' ') words.back().push_back(static_cast<char>(c));
  }
  std::string name;
  for (const std::string& word : words) {
    if (word.empty()) continue;
    if (!name.empty()) name += " ";
    name += Capitalised(word);
  }
  return name.empty() ? "App" : name;
}

Plist MadeUpMetrics() {
  return Dict("homeScreenIconColumns", Int(kColumns), "homeScreenIconRows", Int(kRows),
              "homeScreenIconWidth", Int(68), "homeScreenIconHeight", Int(68), "homeScreenWidth", Int(440),
              "homeScreenHeight", Int(956), "homeScreenIconDockMaxCount", Int(4), "homeScreenIconFolderRows",
              Int(3), "homeScreenIconFolderColumns", Int(3), "homeScreenIconMaxPages", Int(15));
}

Plist AppItem(const PhoneApp& app) {
  std::string name = !app.name.empty() ? app.name : app.bundle_name;
  return Dict("bundleIdentifier", Str(app.bundle), "displayIdentifier", Str(app.bundle), "displayName",
              Str(name.empty() ? NameFromBundle(app.bundle) : name), "bundleVersion",
              Str(app.version.empty() ? std::string("1") : app.version), "iconModDate", Date(kIconModDate));
}

Plist LayoutFromApps(const std::vector<PhoneApp>& apps, int per_page) {
  Plist layout = NewArray();
  Append(layout.get(), NewArray());
  for (const PhoneApp& app : apps) {
    if (app.bundle.empty()) continue;
    plist_t list = At(layout.get(), Size(layout.get()) - 1);
    size_t limit = Size(layout.get()) == 1 ? 4 : static_cast<size_t>(per_page);
    if (Size(list) >= limit) {
      Append(layout.get(), NewArray());
      list = At(layout.get(), Size(layout.get()) - 1);
    }
    Append(list, AppItem(app));
  }
  return layout;
}

namespace {

// A dock of four, then a first page that opens with a small widget (four
// cells) and a folder of up to three apps, as a lived-in phone does, then
// the rest of the apps in pages of `cells` cells.
Plist MadeUpLayout(const std::vector<PhoneApp>& apps, int cells) {
  Plist dock = NewArray();
  size_t next = 0;
  while (next < apps.size() && Size(dock.get()) < 4) Append(dock.get(), AppItem(apps[next++]));

  Plist layout = NewArray();
  Append(layout.get(), std::move(dock));
  Plist page = NewArray();
  Append(page.get(), Widget(apps.empty() ? "com.apple.weather" : apps[0].bundle, "Widget", "small", 1));
  int used = 4;
  std::vector<Plist> members;
  while (next < apps.size() && members.size() < 3) members.push_back(AppItem(apps[next++]));
  if (!members.empty()) {
    Append(page.get(), FolderItem("Utilities", std::move(members), kFolderCells));
    used += 1;
  }
  while (next < apps.size()) {
    if (used >= cells) {
      Append(layout.get(), std::move(page));
      page = NewArray();
      used = 0;
    }
    Append(page.get(), AppItem(apps[next++]));
    ++used;
  }
  Append(layout.get(), std::move(page));
  return layout;
}

}  // namespace

Phone GeneratePhone(int app_count) {
  Phone phone;
  phone.name = "Simulated iPhone";
  phone.ios = "17.5";
  phone.model = "iPhone15,2";
  phone.udid = "00008030-001A2B3C4D5E6F70";
  phone.metrics = MadeUpMetrics();
  for (int i = 0; i < app_count; ++i) phone.apps.push_back(MadeUpApp(i));
  phone.layout = MadeUpLayout(phone.apps, kColumns * kRows);
  return phone;
}

}  // namespace corvane::simphone
