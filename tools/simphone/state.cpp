#include "simphone/state.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include "model/layout_file.h"
#include "simphone/png.h"
#include "simphone/rearrange.h"
#include "store/atomic_file.h"

namespace corvane::simphone {

namespace {

constexpr size_t kMaxPages = 15;

std::string ReadFileOrEmpty(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

int MetricOr(const plist::Dict& metrics, const char* key, int fallback) {
  auto it = metrics.find(key);
  if (it == metrics.end()) return fallback;
  if (auto i = it->second.integer()) return static_cast<int>(i->as_signed());
  if (auto r = it->second.real()) return static_cast<int>(*r);
  return fallback;
}

}  // namespace

PhoneState::PhoneState(Phone phone, Options options)
    : phone_(std::move(phone)), options_(std::move(options)), layout_(phone_.layout) {}

model::Layout PhoneState::CurrentLayout() const {
  std::lock_guard lock(mu_);
  return layout_;
}

Result<WriteOutcome> PhoneState::Write(const plist::Value& icon_state) {
  if (options_.set_reply == SetReply::kError || !icon_state.is_array()) return WriteOutcome::kRefused;
  if (options_.ignore_writes) return WriteOutcome::kIgnored;
  model::Layout taken = *icon_state.array();
  {
    std::lock_guard lock(mu_);
    if (options_.rearrange_writes) {
      std::set<std::string> installed;
      for (const PhoneApp& app : phone_.apps) installed.insert(app.bundle);
      taken = Rearrange(taken, layout_, installed, kMaxPages);
    }
    layout_ = taken;
  }
  // Saved outside the lock; concurrent writes to one profile are a test's
  // own race, and the atomic rename keeps the file whole either way.
  if (options_.keep_writes && !phone_.dir.empty()) {
    std::string path = (std::filesystem::path(phone_.dir) / "layout.plist").string();
    TRY(store::WriteFileAtomic(path, model::EncodeLayout(taken)));
  }
  return WriteOutcome::kTaken;
}

bool PhoneState::AdmitServiceRequest() {
  if (options_.drop_after < 0) return true;
  std::lock_guard lock(mu_);
  if (service_requests_ >= options_.drop_after) return false;
  ++service_requests_;
  return true;
}

const PhoneApp* PhoneState::FindApp(const std::string& bundle) const {
  for (const PhoneApp& app : phone_.apps) {
    if (app.bundle == bundle) return &app;
  }
  return nullptr;
}

std::string PhoneState::Icon(const std::string& bundle) {
  if (const PhoneApp* app = FindApp(bundle); app != nullptr && !app->has_icon) return {};
  {
    std::lock_guard lock(mu_);
    if (auto it = icons_.find(bundle); it != icons_.end()) return it->second;
  }
  std::string png;
  // A bundle id never holds a slash, but a request could: stay inside the
  // icons folder.
  if (!phone_.dir.empty() && !bundle.empty() && bundle.find('/') == std::string::npos)
    png = ReadFileOrEmpty(std::filesystem::path(phone_.dir) / "icons" / (bundle + ".png"));
  if (png.empty()) png = IconPNG(bundle);
  std::lock_guard lock(mu_);
  icons_[bundle] = png;
  return png;
}

std::string PhoneState::Wallpaper() {
  {
    std::lock_guard lock(mu_);
    if (wallpaper_made_) return wallpaper_;
  }
  std::string png;
  if (!phone_.dir.empty()) png = ReadFileOrEmpty(std::filesystem::path(phone_.dir) / "wallpaper.png");
  if (png.empty()) {
    png = WallpaperPNG(MetricOr(phone_.metrics, "homeScreenWidth", 440),
                       MetricOr(phone_.metrics, "homeScreenHeight", 956));
  }
  std::lock_guard lock(mu_);
  wallpaper_ = png;
  wallpaper_made_ = true;
  return png;
}

}  // namespace corvane::simphone
