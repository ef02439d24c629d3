// The libFuzzer entry of every target: built once per target with
// CORVANE_FUZZ_TARGET naming its row of harness.h. A broken rule traps,
// which libFuzzer reports as a crash with the input kept.
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "harness.h"

namespace {

const corvane::fuzz::Target& Chosen() {
  for (const corvane::fuzz::Target& target : corvane::fuzz::kTargets) {
    if (std::string_view(target.name) == CORVANE_FUZZ_TARGET) return target;
  }
  std::fprintf(stderr, "no fuzz target named %s\n", CORVANE_FUZZ_TARGET);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const corvane::fuzz::Target& target = Chosen();
  std::string broken = target.run(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!broken.empty()) {
    std::fprintf(stderr, "fuzz_%s: %s\n", target.name, broken.c_str());
    __builtin_trap();
  }
  return 0;
}
