// The made-up phone, and the item shapes a phone sends.
#include <cctype>
#include <cstdio>

#include "device/info.h"
#include "model/items.h"
#include "model/names.h"
#include "simphone/phone.h"

namespace corvane::simphone {

namespace {

// Seconds since 2001-01-01 for 2024-11-03T09:30:00Z: whole seconds, as
// phones reject sub-second dates in a write.
constexpr double kIconModDate = 752319000;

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

plist::Value Widget(const std::string& container, const char* kind, const char* size, uint32_t seed) {
  plist::Dict d;
  d.emplace("elementType", plist::Value("widget"));
  d.emplace("gridSize", plist::Value(size));
  d.emplace("widgetIdentifier", plist::Value(container + "." + kind));
  d.emplace("containerBundleIdentifier", plist::Value(container));
  d.emplace("bundleIdentifier", plist::Value(container + ".widgets"));
  d.emplace("uniqueIdentifier", plist::Value(StableUUID(seed)));
  return plist::Value(std::move(d));
}

}  // namespace

plist::Dict DefaultMetricsDict() {
  plist::Dict out;
  for (const auto& [key, value] : device::DefaultMetrics()) {
    out[key] = plist::Value(static_cast<int64_t>(value));
  }
  return out;
}

plist::Value AppItem(const PhoneApp& app) {
  plist::Dict d;
  d.emplace("bundleIdentifier", plist::Value(app.bundle));
  d.emplace("displayIdentifier", plist::Value(app.bundle));
  std::string name = !app.name.empty() ? app.name : app.bundle_name;
  d.emplace("displayName", plist::Value(name.empty() ? model::AppName(app.bundle) : name));
  d.emplace("bundleVersion", plist::Value(app.version.empty() ? std::string("1") : app.version));
  d.emplace("iconModDate", plist::Value(plist::Date{kIconModDate}));
  return plist::Value(std::move(d));
}

model::Layout LayoutFromApps(const std::vector<PhoneApp>& apps, int per_page) {
  model::Layout layout(1, plist::Value(plist::Array{}));
  for (const PhoneApp& app : apps) {
    if (app.bundle.empty()) continue;
    plist::Array* list = layout.back().array();
    size_t limit = layout.size() == 1 ? 4 : static_cast<size_t>(per_page);
    if (list->size() >= limit) {
      layout.emplace_back(plist::Array{});
      list = layout.back().array();
    }
    list->push_back(AppItem(app));
  }
  return layout;
}

namespace {

// A dock of four, then a first page that opens with a small widget (four
// cells) and a folder of up to three apps, as a lived-in phone does, then
// the rest of the apps in pages of `cells` cells.
model::Layout MadeUpLayout(const std::vector<PhoneApp>& apps, int cells) {
  model::Layout layout(1, plist::Value(plist::Array{}));
  size_t next = 0;
  while (next < apps.size() && layout[0].array()->size() < 4) layout[0].array()->push_back(AppItem(apps[next++]));

  plist::Array first;
  first.push_back(Widget(apps.empty() ? "com.apple.weather" : apps[0].bundle, "Widget", "small", 1));
  int used = 4;
  std::vector<plist::Value> members;
  while (next < apps.size() && members.size() < 3) members.push_back(AppItem(apps[next++]));
  if (!members.empty()) {
    plist::Value folder(plist::Dict{{"displayName", plist::Value("Utilities")},
                                    {"listType", plist::Value("folder")}});
    model::SetFolderMembers(folder, members, 9);
    first.push_back(std::move(folder));
    used += 1;
  }
  layout.emplace_back(std::move(first));
  while (next < apps.size()) {
    if (used >= cells) {
      layout.emplace_back(plist::Array{});
      used = 0;
    }
    layout.back().array()->push_back(AppItem(apps[next++]));
    ++used;
  }
  return layout;
}

}  // namespace

Phone GeneratePhone(int app_count) {
  Phone phone;
  phone.name = "Simulated iPhone";
  phone.ios = "17.5";
  phone.model = "iPhone15,2";
  phone.udid = "00008030-001A2B3C4D5E6F70";
  phone.metrics = DefaultMetricsDict();
  for (int i = 0; i < app_count; ++i) phone.apps.push_back(MadeUpApp(i));
  const auto& metrics = device::DefaultMetrics();
  int cells = static_cast<int>(metrics.at("homeScreenIconColumns") * metrics.at("homeScreenIconRows"));
  phone.layout = MadeUpLayout(phone.apps, cells);
  return phone;
}

}  // namespace corvane::simphone
