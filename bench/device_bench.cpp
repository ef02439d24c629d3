// Reading a whole phone through the device layer, against the simulated
// iPhone with 300 apps: open the Home Screen service, read the layout, the
// metrics and the wallpaper, list the installed apps, and fetch 300 icons
// one by one. The counters split the time: library_ms for the device list,
// lockdown sessions and service starts (the device library and the daemon),
// socket_ms for sending and waiting on the service sockets (the simulator's
// work and the transfer), and own_ms for the rest, which is Corvane's own
// encoding, decoding and bookkeeping.
#include <benchmark/benchmark.h>

#include <chrono>

#include "device/apps.h"
#include "device/discovery.h"
#include "device/lockdown.h"
#include "device/springboard.h"
#include "device/test_simphone.h"

namespace {

using namespace corvane;
using Clock = std::chrono::steady_clock;
using std::chrono::nanoseconds;

// Adds the time spent inside the real connection's send and receive.
class TimedChannel : public device::Channel {
 public:
  TimedChannel(std::unique_ptr<device::Channel> inner, nanoseconds* spent)
      : inner_(std::move(inner)), spent_(spent) {}
  Result<void> Send(std::string_view bytes) override {
    auto start = Clock::now();
    Result<void> r = inner_->Send(bytes);
    *spent_ += Clock::now() - start;
    return r;
  }
  Result<size_t> Receive(char* buffer, size_t size, std::chrono::milliseconds wait) override {
    auto start = Clock::now();
    Result<size_t> r = inner_->Receive(buffer, size, wait);
    *spent_ += Clock::now() - start;
    return r;
  }

 private:
  std::unique_ptr<device::Channel> inner_;
  nanoseconds* spent_;
};

double Ms(nanoseconds ns) { return std::chrono::duration<double, std::milli>(ns).count(); }

void BM_ReadWholePhone(benchmark::State& state) {
  static device::testing::SimPhone phone({"-generate", "300"});
  if (!phone.failure().empty()) {
    state.SkipWithError(phone.failure().c_str());
    return;
  }
  nanoseconds total{0}, socket{0}, library{0};
  for (auto _ : state) {
    auto begin = Clock::now();
    auto started = begin;
    Result<device::Entry> entry = device::Connect("");
    Result<std::unique_ptr<device::Channel>> sb_channel =
        entry ? device::StartService(*entry, "com.apple.springboardservices") : entry.error();
    library += Clock::now() - started;
    if (!sb_channel) {
      state.SkipWithError(sb_channel.error().chain_text().c_str());
      return;
    }
    device::Springboard sb(std::make_unique<TimedChannel>(std::move(*sb_channel), &socket));
    Result<model::Layout> layout = sb.IconState();
    device::Metrics metrics = sb.Metrics();
    Result<std::string> wallpaper = sb.WallpaperPNG();

    started = Clock::now();
    Result<std::unique_ptr<device::Channel>> ip_channel =
        device::StartService(*entry, "com.apple.mobile.installation_proxy");
    library += Clock::now() - started;
    if (!layout || !wallpaper || !ip_channel) {
      state.SkipWithError("a read failed");
      return;
    }
    TimedChannel apps_channel(std::move(*ip_channel), &socket);
    Result<std::vector<device::App>> apps = device::InstalledApps(apps_channel);
    if (!apps || apps->size() != 300) {
      state.SkipWithError("the app listing failed");
      return;
    }
    size_t icon_bytes = 0;
    for (const device::App& app : *apps) {
      Result<std::string> icon = sb.IconPNG(app.bundle);
      if (icon) icon_bytes += icon->size();
    }
    (void)sb.Close();
    total += Clock::now() - begin;
    benchmark::DoNotOptimize(icon_bytes);
    benchmark::DoNotOptimize(metrics);
  }
  double n = static_cast<double>(state.iterations());
  nanoseconds own = total - socket - library;
  state.counters["total_ms"] = Ms(total) / n;
  state.counters["library_ms"] = Ms(library) / n;
  state.counters["socket_ms"] = Ms(socket) / n;
  state.counters["own_ms"] = Ms(own) / n;
  state.counters["own_share"] = Ms(own) / Ms(total);
}
BENCHMARK(BM_ReadWholePhone)->Iterations(10)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
