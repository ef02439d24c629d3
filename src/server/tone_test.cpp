#include "server/tone.h"

#include <png.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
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
  store::Store store(folder.path());
  ASSERT_TRUE(store.WriteIcon("tone.test.broken", "not a png at all"));
  EXPECT_FALSE(toneOf(store, "tone.test.broken"));
  EXPECT_FALSE(toneOf(store, "tone.test.missing"));
  EXPECT_FALSE(toneOf(store, "not a bundle id"));
  EXPECT_FALSE(cachedTone("tone.test.broken"));

  // The broken icon was not remembered: once it is readable it counts.
  ASSERT_TRUE(store.WriteIcon("tone.test.broken", PlainPNG(48, {255, 128, 0, 255})));
  std::optional<Tone> fixed = toneOf(store, "tone.test.broken");
  ASSERT_TRUE(fixed);
  EXPECT_EQ(BandOf(*fixed), "orange");
  // A tone worked out once is served from the cache without the file.
  std::filesystem::remove(store.IconPath("tone.test.broken"));
  EXPECT_EQ(toneOf(store, "tone.test.broken"), fixed);
  EXPECT_EQ(cachedTone("tone.test.broken"), fixed);
}

// The analysis reads icons as the file routes do: a link in the cache is
// not followed, and a FIFO there neither blocks the read nor the caller.
TEST(ToneTest, ALinkOrAFIFOInTheIconCacheGivesNoTone) {
  store::testing::TempFolder folder;
  store::testing::TempFolder outside;
  store::Store store(folder.path());
  std::ofstream(outside / "red.png", std::ios::binary) << PlainPNG(48, {255, 0, 0, 255});
  std::filesystem::create_symlink(outside / "red.png", store.IconPath("tone.test.link"));
  ASSERT_EQ(::mkfifo(store.IconPath("tone.test.fifo").c_str(), 0600), 0);
  EXPECT_FALSE(toneOf(store, "tone.test.link"));
  EXPECT_FALSE(toneOf(store, "tone.test.fifo"));
}

// The CRC that closes a PNG chunk (ISO 3309, as zlib computes it).
uint32_t ChunkCrc(std::string_view bytes) {
  uint32_t c = 0xffffffffu;
  for (unsigned char b : bytes) {
    c ^= b;
    for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xedb88320u & (0u - (c & 1u)));
  }
  return ~c;
}

// A small real PNG whose header claims `width` x `height`: a few hundred
// bytes can claim an image of any size.
std::string ClaimingPNG(uint32_t width, uint32_t height) {
  std::string png = PlainPNG(16, {10, 200, 10, 255});
  auto put32 = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) png[at + i] = static_cast<char>(v >> (24 - 8 * i));
  };
  // Signature (8), IHDR length (4) and type (4), then width and height;
  // the chunk's CRC follows its 13 bytes of data.
  put32(16, width);
  put32(20, height);
  put32(29, ChunkCrc(std::string_view(png).substr(12, 17)));
  return png;
}

// The claim is refused from the header, so no pixel buffer of hundreds of
// megabytes is ever taken.
TEST(ToneTest, AnImageOver4096PixelsOnASideIsRefusedFromItsHeader) {
  auto png = ClaimingPNG;
  for (auto [w, h] : {std::pair{12000u, 12000u}, std::pair{4097u, 1u}, std::pair{1u, 4097u}}) {
    Result<Image> image = DecodePNG(png(w, h));
    ASSERT_FALSE(image) << w << "x" << h;
    EXPECT_EQ(image.error().text(),
              "The icon is too large to analyse: " + std::to_string(w) + " x " + std::to_string(h));
  }
  // At the limit the header passes; this one then fails for its short data,
  // not for its size.
  Result<Image> edge = DecodePNG(png(4096, 2));
  ASSERT_FALSE(edge);
  EXPECT_EQ(edge.error().text().find("too large"), std::string::npos) << edge.error().text();
}

}  // namespace
}  // namespace corvane::server
