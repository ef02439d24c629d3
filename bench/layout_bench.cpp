// Reading, writing, comparing and copying a large layout, next to
// libplist's own parse and XML writer as baselines. The ratios worth
// watching are ReadLayout / LibplistParseOnly (the cost of converting to
// our tree) and WriteCompact / LibplistWriteXML.
#include <benchmark/benchmark.h>
#include <plist/plist.h>

#include <cstdint>
#include <string>

#include "large_layout.h"
#include "model/compare.h"
#include "model/copy.h"
#include "plist/reader.h"
#include "plist/xml_writer.h"

namespace {

using corvane::model::Layout;

const std::string& Bytes() {
  static const std::string bytes = corvane::bench::LargeLayoutBytes();
  return bytes;
}

const Layout& TheLayout() {
  static const Layout layout = corvane::bench::MakeLargeLayout();
  return layout;
}

void SetBytes(benchmark::State& state, size_t per_iteration) {
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(per_iteration));
}

plist_t LibplistParse(const std::string& bytes) {
  plist_t root = nullptr;
  plist_from_xml(bytes.data(), static_cast<uint32_t>(bytes.size()), &root);
  return root;
}

void BM_ReadLayout(benchmark::State& state) {
  const std::string& bytes = Bytes();
  for (auto _ : state) {
    auto root = corvane::plist::Read(bytes);
    if (!root) {
      state.SkipWithError(root.error().text().c_str());
      break;
    }
    benchmark::DoNotOptimize(root);
  }
  SetBytes(state, bytes.size());
}
BENCHMARK(BM_ReadLayout);

void BM_LibplistParseOnly(benchmark::State& state) {
  const std::string& bytes = Bytes();
  for (auto _ : state) {
    plist_t root = LibplistParse(bytes);
    if (root == nullptr) {
      state.SkipWithError("libplist could not parse the layout");
      break;
    }
    benchmark::DoNotOptimize(root);
    plist_free(root);
  }
  SetBytes(state, bytes.size());
}
BENCHMARK(BM_LibplistParseOnly);

// Writer throughput counts the bytes each writer produces; the two forms
// differ in whitespace, so compare the writers by time, not by rate.
void BM_WriteCompact(benchmark::State& state) {
  const Layout& layout = TheLayout();
  size_t produced = 0;
  for (auto _ : state) {
    std::string xml = corvane::plist::WriteXML(layout);
    produced = xml.size();
    benchmark::DoNotOptimize(xml.data());
  }
  SetBytes(state, produced);
}
BENCHMARK(BM_WriteCompact);

void BM_LibplistWriteXML(benchmark::State& state) {
  plist_t root = LibplistParse(Bytes());
  if (root == nullptr) {
    state.SkipWithError("libplist could not parse the layout");
    return;
  }
  uint32_t produced = 0;
  for (auto _ : state) {
    char* xml = nullptr;
    plist_to_xml(root, &xml, &produced);
    benchmark::DoNotOptimize(xml);
    plist_to_xml_free(xml);
  }
  plist_free(root);
  SetBytes(state, produced);
}
BENCHMARK(BM_LibplistWriteXML);

void BM_SameLayout(benchmark::State& state) {
  const Layout a = corvane::bench::MakeLargeLayout();
  const Layout b = corvane::bench::MakeLargeLayout();
  for (auto _ : state) {
    bool same = corvane::model::SameLayout(a, b);
    if (!same) {
      state.SkipWithError("two builds of the large layout compare as different");
      break;
    }
    benchmark::DoNotOptimize(same);
  }
}
BENCHMARK(BM_SameLayout);

// The copy is also freed inside the loop, as a dropped snapshot would be.
void BM_DeepCopy(benchmark::State& state) {
  const Layout& layout = TheLayout();
  for (auto _ : state) {
    Layout copy = corvane::model::DeepCopy(layout);
    benchmark::DoNotOptimize(copy.data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_DeepCopy);

}  // namespace

BENCHMARK_MAIN();
