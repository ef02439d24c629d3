/*
 * Carries out the option flags on a shared phone state. Write replaces layout_ and may queue
 * stages in settling_, which ReadLayout hands out before it goes back to layout_. Icon and
 * Wallpaper look in their cache under the lock, load or draw the image with the lock released,
 * then lock again to store it.
 */
#include "simphone/state.h"

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "simphone/layout_file.h"
#include "simphone/png.h"
#include "simphone/rearrange.h"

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

// The fraction is cut off, not rounded: 440.9 gives 440.
int MetricOr(plist_t metrics, const char* key, int fallback) {
  std::optional<double> n = Number(Get(metrics, key));
  return n ? static_cast<int>(*n) : fallback;
}

}  // namespace

// layout_ copies from phone_, not from the parameter, which has been moved from by then. This
// relies on phone_ being declared before layout_ in the class.
PhoneState::PhoneState(Phone phone, Options options)
    : phone_(std::move(phone)), options_(std::move(options)), layout_(Copy(phone_.layout.get())) {}

Plist PhoneState::CurrentLayout() const {
  std::lock_guard lock(mu_);
  return Copy(layout_.get());
}

// Each call uses up one stage, whichever connection asks. After an adjusted write, the first read
// gets the layout as written, the second the CloseUp result, and the third layout_ itself.
Plist PhoneState::ReadLayout() {
  std::lock_guard lock(mu_);
  if (settling_.empty()) return Copy(layout_.get());
  Plist next = std::move(settling_.front());
  settling_.erase(settling_.begin());
  return next;
}

// Refused and ignored writes return before the lock, so they leave both the layout and any stages
// still queued as they were.
Result<WriteOutcome> PhoneState::Write(plist_t icon_state) {
  if (options_.set_reply == SetReply::kError || !IsArray(icon_state)) return WriteOutcome::kRefused;
  if (options_.ignore_writes) return WriteOutcome::kIgnored;
  Plist taken;
  {
    std::lock_guard lock(mu_);
    // Stages of an earlier write that nobody has read yet are dropped, or they would be served
    // after this newer one.
    settling_.clear();
    if (options_.adjust_writes) settling_.push_back(Copy(icon_state));
    if (options_.adjust_writes) settling_.push_back(CloseUp(icon_state, kMaxPages));
    if (options_.rearrange_writes || options_.rearrange_leave_out || options_.adjust_writes) {
      std::set<std::string> installed;
      for (const PhoneApp& app : phone_.apps) installed.insert(app.bundle);
      // Rearrange is given the layout from before this write, so it must run before layout_ is
      // replaced below.
      taken = Rearrange(icon_state, layout_.get(), installed, kMaxPages,
                        options_.rearrange_leave_out ? LeftOut::kKeepOff : LeftOut::kAppend);
    } else {
      taken = Copy(icon_state);
    }
    // A copy, so that taken can still be saved once the lock is released.
    layout_ = Copy(taken.get());
  }
  // Saved outside the lock; concurrent writes to one profile are a test's
  // own race, and the atomic rename keeps the file whole either way.
  if (options_.keep_writes && !phone_.dir.empty()) {
    std::string path = (std::filesystem::path(phone_.dir) / "layout.plist").string();
    TRY(WriteLayoutFile(path, taken.get()));
  }
  return WriteOutcome::kTaken;
}

// With drop_after at 2, two requests pass and later ones fail, the count staying at 2. Zero fails
// the first; a negative value means no limit.
bool PhoneState::AdmitServiceRequest() {
  if (options_.drop_after < 0) return true;
  std::lock_guard lock(mu_);
  if (service_requests_ >= options_.drop_after) return false;
  ++service_requests_;
  return true;
}

// Connections are counted even without the flag, which keeps the decrement in ReleaseSpringBoard
// balanced.
bool PhoneState::TakeSpringBoard() {
  std::lock_guard lock(mu_);
  if (options_.one_springboard && springboard_connections_ > 0) return false;
  ++springboard_connections_;
  return true;
}

void PhoneState::ReleaseSpringBoard() {
  std::lock_guard lock(mu_);
  --springboard_connections_;
}

const PhoneApp* PhoneState::FindApp(const std::string& bundle) const {
  for (const PhoneApp& app : phone_.apps) {
    if (app.bundle == bundle) return &app;
  }
  return nullptr;
}

// A bundle the profile does not list still gets an icon. Two callers that both miss the cache each
// build the image, and the later store wins.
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
  // A missing, unreadable or empty file ends up here alike.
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
    png = WallpaperPNG(MetricOr(phone_.metrics.get(), "homeScreenWidth", 440),
                       MetricOr(phone_.metrics.get(), "homeScreenHeight", 956));
  }
  std::lock_guard lock(mu_);
  wallpaper_ = png;
  wallpaper_made_ = true;
  return png;
}

}  // namespace corvane::simphone
