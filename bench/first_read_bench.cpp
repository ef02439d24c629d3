// The first full read of a phone as the editor starts it: the layout, the
// installed apps and every icon missing from an empty cache, against the
// simulated iPhone with 300 apps whose every reply takes 15 ms, as a real
// phone's do over USB. Each iteration starts from an empty data folder.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <memory>

#include "device/test_simphone.h"
#include "server/studio.h"

namespace {

using namespace corvane;

void BM_FirstReadSlowPhone(benchmark::State& state) {
  static device::testing::SimPhone phone({"-generate", "300", "-slow", "15"});
  if (!phone.failure().empty()) {
    state.SkipWithError(phone.failure().c_str());
    return;
  }
  std::filesystem::path home = std::filesystem::temp_directory_path() /
                               ("corvane-bench-first-read-" + std::to_string(getpid()));
  size_t icons = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::filesystem::remove_all(home);
    auto studio = server::Studio::New(std::make_shared<store::Store>(home.string()));
    state.ResumeTiming();
    Result<void> loaded = (*studio)->LoadDevice("", true, nullptr);
    if (!loaded) {
      state.SkipWithError(loaded.error().chain_text().c_str());
      break;
    }
    state.PauseTiming();
    icons = 0;
    for (const auto& entry : std::filesystem::directory_iterator(home / "cache" / "icons")) {
      (void)entry;
      ++icons;
    }
    state.ResumeTiming();
  }
  std::filesystem::remove_all(home);
  state.counters["icons"] = static_cast<double>(icons);
}
BENCHMARK(BM_FirstReadSlowPhone)->Iterations(1)->Repetitions(3)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
