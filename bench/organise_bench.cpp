// Sorting by colour: the analysis of 300 cached 180 x 180 icons, read
// through the store's icon cache and decoded, then served from the tone
// cache, and an unfolded colour sort of the large layout's fifteen pages
// with every tone cached.
#include <benchmark/benchmark.h>
#include <png.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "large_layout.h"
#include "server/sort.h"
#include "server/tone.h"
#include "store/store.h"

namespace {

using corvane::server::Capacity;
using corvane::server::SortEntry;
using corvane::server::Tone;

constexpr int kIcons = 300;

// An icon of two colours whose hues differ from icon to icon.
std::string IconPNG(int n) {
  std::vector<uint8_t> pixels;
  for (int y = 0; y < 180; ++y) {
    for (int x = 0; x < 180; ++x) {
      bool inner = x > 40 && x < 140 && y > 40 && y < 140;
      pixels.insert(pixels.end(), {static_cast<uint8_t>(n * 37), static_cast<uint8_t>(inner ? 255 : n * 11),
                                   static_cast<uint8_t>(255 - n), 255});
    }
  }
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = 180;
  image.height = 180;
  image.format = PNG_FORMAT_RGBA;
  png_alloc_size_t size = 0;
  png_image_write_to_memory(&image, nullptr, &size, 0, pixels.data(), 0, nullptr);
  std::string out(size, '\0');
  png_image_write_to_memory(&image, out.data(), &size, 0, pixels.data(), 0, nullptr);
  out.resize(size);
  return out;
}

// The 300 icons, made once.
const std::vector<std::string>& IconPNGs() {
  static const std::vector<std::string> pngs = [] {
    std::vector<std::string> out;
    for (int i = 0; i < kIcons; ++i) out.push_back(IconPNG(i));
    return out;
  }();
  return pngs;
}

// A data folder of its own, kept for the whole run: the analysis reads
// icons as the session does, through the store's icon cache.
corvane::store::Store& IconStore() {
  static corvane::store::Store store((std::filesystem::temp_directory_path() / "corvane-tone-bench").string());
  return store;
}

void PutIcon(const std::string& bundle, int i) { (void)IconStore().WriteIcon(bundle, IconPNGs()[i]); }

// Every run uses bundle ids of its own, so the cache is cold for it; their
// icons are written before the clock runs.
void BM_ToneFirstRun(benchmark::State& state) {
  static int run = 0;
  for (auto _ : state) {
    state.PauseTiming();
    ++run;
    std::vector<std::string> bundles;
    for (int i = 0; i < kIcons; ++i) {
      bundles.push_back("cold" + std::to_string(run) + "." + std::to_string(i));
      PutIcon(bundles.back(), i);
    }
    state.ResumeTiming();
    for (const std::string& bundle : bundles) benchmark::DoNotOptimize(corvane::server::toneOf(IconStore(), bundle));
  }
}
BENCHMARK(BM_ToneFirstRun)->Unit(benchmark::kMillisecond);

void BM_ToneCached(benchmark::State& state) {
  std::vector<std::string> bundles;
  for (int i = 0; i < kIcons; ++i) {
    bundles.push_back("warm." + std::to_string(i));
    PutIcon(bundles.back(), i);
    (void)corvane::server::toneOf(IconStore(), bundles.back());
  }
  for (auto _ : state) {
    for (const std::string& bundle : bundles) benchmark::DoNotOptimize(corvane::server::toneOf(IconStore(), bundle));
  }
}
BENCHMARK(BM_ToneCached)->Unit(benchmark::kMillisecond);

void BM_SortLargeLayoutUnfoldedByColour(benchmark::State& state) {
  const corvane::model::Layout large = corvane::bench::MakeLargeLayout();
  std::vector<int> pages;
  for (size_t i = 1; i < large.size(); ++i) pages.push_back(static_cast<int>(i));
  // Each app borrows one of the icons, and its tone is worked out before
  // the clock runs, so every tone is known.
  for (const std::string& bundle : corvane::model::AppSet(large)) {
    PutIcon(bundle, static_cast<int>(std::hash<std::string>{}(bundle) % kIcons));
    (void)corvane::server::toneOf(IconStore(), bundle);
  }
  auto entry_for = [&](const corvane::model::Value& item) {
    std::string bundle = corvane::model::BundleOf(item);
    std::optional<Tone> tone = corvane::server::cachedTone(bundle);
    return SortEntry{item, tone.value_or(Tone{}), tone.has_value(), bundle};
  };
  corvane::server::SortOptions options{"colour", pages, {}, true, {}};
  // A limit the large layout cannot pass, so the sort always completes.
  const Capacity capacity{4, 24, 4, 9, 100};
  {
    corvane::model::Layout warm = large;
    (void)corvane::server::sortLoose(warm, options, capacity, entry_for);
  }
  for (auto _ : state) {
    state.PauseTiming();
    corvane::model::Layout layout = large;
    state.ResumeTiming();
    auto sorted = corvane::server::sortLoose(layout, options, capacity, entry_for);
    if (!sorted) state.SkipWithError(sorted.error().text().c_str());
    benchmark::DoNotOptimize(layout);
  }
}
BENCHMARK(BM_SortLargeLayoutUnfoldedByColour)->Unit(benchmark::kMillisecond);

}  // namespace
