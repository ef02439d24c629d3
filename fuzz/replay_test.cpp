// Every seed and every kept finding of the fuzz targets, fed to its decoder
// as the fuzz target feeds it: each must come back with a value or an
// error and break no rule of harness.h. Under the sanitizer build this
// replays each finding where it was found.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "harness.h"

namespace corvane::fuzz {
namespace {

namespace fs = std::filesystem;

const fs::path kSource = CORVANE_SOURCE_DIR;

std::vector<fs::path> FilesIn(const fs::path& folder, std::string_view extension = "") {
  std::vector<fs::path> files;
  std::error_code missing;
  for (const auto& entry : fs::directory_iterator(folder, missing)) {
    if (!entry.is_regular_file()) continue;
    if (!extension.empty() && entry.path().extension() != extension) continue;
    files.push_back(entry.path());
  }
  return files;
}

// What run-fuzzers starts each target from, and what it kept.
std::vector<fs::path> Inputs(std::string_view target) {
  std::vector<fs::path> inputs = FilesIn(kSource / "fuzz" / "seeds" / target);
  for (const fs::path& kept : FilesIn(kSource / "fuzz" / "regressions" / target)) inputs.push_back(kept);
  if (target == "binary" || target == "xml" || target == "text") {
    for (const char* folder : {"examples", "tests/fixtures"}) {
      for (const fs::path& file : FilesIn(kSource / folder, ".plist")) inputs.push_back(file);
    }
  }
  return inputs;
}

std::string Contents(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

TEST(FuzzReplay, EverySeedAndFindingDecodesWithinTheRules) {
  for (const Target& target : kTargets) {
    std::vector<fs::path> inputs = Inputs(target.name);
    EXPECT_FALSE(inputs.empty()) << "fuzz target " << target.name << " has no seed";
    for (const fs::path& input : inputs) {
      EXPECT_EQ(target.run(Contents(input)), "") << target.name << ": " << input.string();
    }
  }
}

// A folder of kept inputs that names no target would never be replayed.
TEST(FuzzReplay, EveryKeptFolderNamesATarget) {
  for (const char* kind : {"seeds", "regressions"}) {
    std::error_code missing;
    for (const auto& entry : fs::directory_iterator(kSource / "fuzz" / kind, missing)) {
      std::string name = entry.path().filename().string();
      bool known = std::any_of(std::begin(kTargets), std::end(kTargets),
                               [&](const Target& t) { return name == t.name; });
      EXPECT_TRUE(known) << "fuzz/" << kind << "/" << name << " names no fuzz target";
    }
  }
}

}  // namespace
}  // namespace corvane::fuzz
