#include "server/tone.h"

#include <png.h>

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "store/test_folder.h"

namespace corvane::server {
namespace {

using Rgba = std::array<uint8_t, 4>;

// A PNG of `size` x `size` pixels whose left half is `left` and right
// half `right`.
std::string TwoHalvesPNG(int size, Rgba left, Rgba right) {
  std::vector<uint8_t> pixels;
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      const Rgba& c = x < size / 2 ? left : right;
      pixels.insert(pixels.end(), c.begin(), c.end());
    }
  }
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = size;
  image.height = size;
  image.format = PNG_FORMAT_RGBA;
  png_alloc_size_t bytes = 0;
  EXPECT_TRUE(png_image_write_to_memory(&image, nullptr, &bytes, 0, pixels.data(), 0, nullptr));
  std::string out(bytes, '\0');
  EXPECT_TRUE(png_image_write_to_memory(&image, out.data(), &bytes, 0, pixels.data(), 0, nullptr));
  out.resize(bytes);
  return out;
}
std::string PlainPNG(int size, Rgba colour) { return TwoHalvesPNG(size, colour, colour); }

Tone ToneOfPNG(const std::string& png) {
  Result<Image> image = DecodePNG(png);
  EXPECT_TRUE(image) << (image ? "" : image.error().text());
  return image ? dominantTone(*image) : Tone{};
}

TEST(ToneTest, HslFollowsTheRedFirstFormulas) {
  struct Row {
    double r, g, b, hue, saturation, light;
  };
  for (const Row& row : std::vector<Row>{
           {1, 0, 0, 0, 1, 0.5},
           {1, 1, 0, 60, 1, 0.5},  // red and green tie: the red formula
           {0, 0, 1, 240, 1, 0.5},
           {1, 0, 0.5, 330, 1, 0.5},
           {2, 0, 0, 0, 1, 0.5},  // clamped to 1
           {0.5, 0.5, 0.5, 0, 0, 0.5},
       }) {
    Hsl c = hsl(row.r, row.g, row.b);
    SCOPED_TRACE(std::to_string(row.r) + "," + std::to_string(row.g) + "," + std::to_string(row.b));
    EXPECT_NEAR(c.hue, row.hue, 1e-9);
    EXPECT_NEAR(c.saturation, row.saturation, 1e-9);
    EXPECT_NEAR(c.light, row.light, 1e-9);
  }
}

TEST(ToneTest, DominantToneOfIconFixtures) {
  struct Row {
    const char* label;
    std::string png;
    bool grey;
    double hue, light, tolerance;
    const char* band;
  };
  for (const Row& row : std::vector<Row>{
           {"fully transparent", PlainPNG(96, {200, 10, 10, 0}), true, 0, 0.5, 1e-9, "gray"},
           {"half transparent counts as transparent", PlainPNG(96, {200, 10, 10, 127}), true, 0, 0.5, 1e-9, "gray"},
           {"black and white", TwoHalvesPNG(96, {0, 0, 0, 255}, {255, 255, 255, 255}), true, 0, 0.5, 0.02, "gray"},
           {"mid grey is sRGB mid grey", PlainPNG(48, {128, 128, 128, 255}), true, 0, 0.50, 0.01, "gray"},
           {"light grey", PlainPNG(48, {220, 220, 220, 255}), true, 0, 220 / 255.0, 0.01, "gray"},
           {"orange", PlainPNG(180, {255, 128, 0, 255}), false, 30.1, 0.5, 0.2, "orange"},
           {"red past 345 wraps to the red band", PlainPNG(48, {255, 0, 20, 255}), false, 355.3, 0.5, 0.2,
            "red"},
           {"opaque colour wins over a transparent half", TwoHalvesPNG(200, {0, 0, 0, 0}, {0, 90, 255, 255}),
            false, 218.8, 0.5, 0.2, "blue"},
       }) {
    SCOPED_TRACE(row.label);
    Tone tone = ToneOfPNG(row.png);
    EXPECT_EQ(tone.grey, row.grey);
    EXPECT_NEAR(tone.hue, row.hue, row.tolerance);
    EXPECT_NEAR(tone.light, row.light, row.tolerance);
    EXPECT_EQ(BandOf(tone), row.band);
  }
}

TEST(ToneTest, ToneLessOrdersColourBeforeGreyAndByShiftedBuckets) {
  Tone white{true, 0, 1}, black{true, 0, 0}, red_dark{false, 355, 0.3}, red_light{false, 3, 0.7};
  Tone hue4{false, 4, 0.2}, hue6{false, 6, 0.9};
  EXPECT_TRUE(toneLess(red_dark, white));
  EXPECT_FALSE(toneLess(white, red_dark));
  EXPECT_TRUE(toneLess(white, black));
  // 355 and 3 share the bucket from 350 to 5: the lighter comes first.
  EXPECT_TRUE(toneLess(red_light, red_dark));
  EXPECT_FALSE(toneLess(red_dark, red_light));
  // 4 and 6 do not share one, so the lower bucket wins over lightness.
  EXPECT_TRUE(toneLess(hue4, hue6));
  EXPECT_FALSE(toneLess(hue6, hue4));
}

TEST(ToneTest, ToneOfCachesOnlyToneThatCouldBeWorkedOut) {
  store::testing::TempFolder folder;
  std::filesystem::create_directories(folder.path());
  auto write = [&](const std::string& name, const std::string& bytes) {
    std::string path = folder.path() + "/" + name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  };
  const std::string broken = write("broken.png", "not a png at all");
  EXPECT_FALSE(toneOf("tone.test.broken", broken));
  EXPECT_FALSE(toneOf("tone.test.missing", folder.path() + "/missing.png"));
  EXPECT_FALSE(toneOf("tone.test.none", ""));

  // The broken icon was not remembered: once it is readable it counts.
  write("broken.png", PlainPNG(48, {255, 128, 0, 255}));
  std::optional<Tone> fixed = toneOf("tone.test.broken", broken);
  ASSERT_TRUE(fixed);
  EXPECT_EQ(BandOf(*fixed), "orange");
  // A tone worked out once is served from the cache without the file.
  std::filesystem::remove(broken);
  EXPECT_EQ(toneOf("tone.test.broken", broken), fixed);
}

}  // namespace
}  // namespace corvane::server
