// Icon colour analysis and the tone cache.

#include "server/tone.h"

#include <png.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <mutex>
#include <numbers>
#include <utility>

#include "server/files.h"

namespace corvane::server {

namespace {

// Each bin spans 360 / 24 = 15 degrees of hue.
constexpr int kBins = 24;
constexpr double kMinWeight = 0.12;
// Compared with the total colour weight divided by the number of counted pixels, not with a share
// of pixels.
constexpr double kMinColourShare = 0.05;

// Weighted sums over the pixels of one hue range. Hue is kept as sine and cosine because angles
// cannot be averaged directly: 350 and 10 degrees should give 0, not 180.
struct Bin {
  double weight = 0, sin = 0, cos = 0, light = 0;
};

struct Band {
  const char* id;
  double from, to;  // `from` above `to` wraps around 0
};
// Each band includes its start and excludes its end, and each end is the next start, so the bands
// cover the circle without overlap.
constexpr std::array<Band, 7> kBands = {{
    {"red", 345, 15},
    {"orange", 15, 45},
    {"yellow", 45, 70},
    {"green", 70, 165},
    {"blue", 165, 255},
    {"purple", 255, 290},
    {"pink", 290, 345},
}};

// Averages the heaviest bin with its two neighbours, so a colour that straddles a bin edge is not
// cut in half. At least one bin must have weight, or the last division is by zero; dominantTone
// returns grey before that can happen. On a tie the lower bin wins.
Tone PeakTone(const std::array<Bin, kBins>& bins) {
  int peak = 0;
  for (int i = 1; i < kBins; ++i) {
    if (bins[i].weight > bins[peak].weight) peak = i;
  }
  Bin sum;
  for (int offset : {-1, 0, 1}) {
    // Adding kBins keeps the index from going negative: peak 0 with offset -1 gives bin 23.
    const Bin& bin = bins[(peak + offset + kBins) % kBins];
    sum.weight += bin.weight;
    sum.sin += bin.sin;
    sum.cos += bin.cos;
    sum.light += bin.light;
  }
  double hue = std::atan2(sum.sin, sum.cos) * 180 / std::numbers::pi;
  // atan2 yields -180 to 180, so -10 becomes 350.
  if (hue < 0) hue += 360;
  return Tone{false, hue, sum.light / sum.weight};
}

std::mutex& CacheLock() {
  static std::mutex lock;
  return lock;
}
std::map<std::string, Tone, std::less<>>& Cache() {
  // Never deleted, so the map stays usable while other statics are destroyed at exit. Callers must
  // hold CacheLock for as long as they use the reference.
  static auto* cache = new std::map<std::string, Tone, std::less<>>();
  return *cache;
}

}  // namespace

Result<Image> DecodePNG(std::string_view bytes) {
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&png, bytes.data(), bytes.size())) {
    return Error("The icon is not a PNG image: " + std::string(png.message));
  }
  // The header alone gives the dimensions, so an oversized picture is turned down before its pixel
  // buffer is allocated.
  if (png.width > kMaxImageSide || png.height > kMaxImageSide) {
    std::string size = std::to_string(png.width) + " x " + std::to_string(png.height);
    png_image_free(&png);
    return Error("The icon is too large to analyse: " + size);
  }
  // Must be set before PNG_IMAGE_SIZE, which depends on it: four bytes a pixel, so 48 x 48 needs
  // 9216.
  png.format = PNG_FORMAT_RGBA;
  std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(png));
  if (!png_image_finish_read(&png, nullptr, pixels.data(), 0, nullptr)) {
    std::string message = png.message;
    png_image_free(&png);
    return Error("The icon could not be decoded: " + message);
  }
  return Image{static_cast<int>(png.width), static_cast<int>(png.height), std::move(pixels)};
}

std::array<uint16_t, 4> Premultiplied(const Image& image, int x, int y) {
  const uint8_t* p = &image.rgba[(static_cast<size_t>(y) * image.width + x) * 4];
  uint32_t a = p[3];
  // Multiplying by 257 widens 8 bits to 16, as 255 * 257 = 65535. The largest product, 255 * 257 *
  // 255, still fits in 32 bits.
  auto scale = [a](uint32_t c) { return static_cast<uint16_t>(c * 257u * a / 255u); };
  return {scale(p[0]), scale(p[1]), scale(p[2]), static_cast<uint16_t>(a * 257u)};
}

Hsl hsl(double r, double g, double b) {
  r = std::min(r, 1.0);
  g = std::min(g, 1.0);
  b = std::min(b, 1.0);
  double max = std::max({r, g, b});
  double min = std::min({r, g, b});
  double d = max - min;
  double light = (max + min) / 2;
  // Also covers pure black and white, where the saturation divisor below would be zero.
  if (d == 0) return Hsl{0, 0, light};
  double saturation = d / (1 - std::fabs(2 * light - 1));
  double h;
  if (max == r) {
    // fmod keeps the sign, so a red leaning to blue comes out negative: (1, 0, 0.5) gives -0.5,
    // then -30, then 330 degrees.
    h = std::fmod((g - b) / d, 6.0);
  } else if (max == g) {
    h = (b - r) / d + 2;
  } else {
    h = (r - g) / d + 4;
  }
  h *= 60;
  if (h < 0) h += 360;
  return Hsl{h, saturation, light};
}

Tone dominantTone(const Image& image) {
  std::array<Bin, kBins> bins{};
  double counted = 0, light_sum = 0, total_weight = 0;
  // Samples about 48 columns whatever the size: a width of 1024 gives a step of 21, and widths
  // below 96 read every pixel.
  int step = std::max(1, image.width / 48);
  for (int y = 0; y < image.height; y += step) {
    for (int x = 0; x < image.width; x += step) {
      const std::array<uint16_t, 4> px = Premultiplied(image, x, y);
      double a = px[3];
      // Skips pixels less than half opaque: alpha 127 becomes 32639 and is dropped, 128 becomes
      // 32896 and stays.
      if (a < 32768) continue;
      Hsl c = hsl(px[0] / a, px[1] / a, px[2] / a);
      ++counted;
      light_sum += c.light;
      // Works out to the gap between the largest and smallest channel, so vivid pixels count most.
      // Pixels under the threshold have already been counted, which pulls the icon towards grey.
      double weight = (1 - std::fabs(2 * c.light - 1)) * c.saturation;
      if (weight < kMinWeight) continue;
      double radians = c.hue * std::numbers::pi / 180;
      // The remainder guards against a hue that rounds up to exactly 360, which would index bin
      // 24.
      Bin& bin = bins[static_cast<int>(std::floor(c.hue / 360 * kBins)) % kBins];
      bin.weight += weight;
      bin.sin += std::sin(radians) * weight;
      bin.cos += std::cos(radians) * weight;
      bin.light += c.light * weight;
      total_weight += weight;
    }
  }
  if (counted == 0) return Tone{true, 0, 0.5};
  // With 100 counted pixels, ten of weight 0.4 average 0.04 and make the icon grey; ten of 0.6
  // average 0.06 and keep its colour.
  if (total_weight / counted < kMinColourShare) return Tone{true, 0, light_sum / counted};
  return PeakTone(bins);
}

std::string BandOf(const Tone& tone) {
  if (tone.grey) return "gray";
  for (const Band& band : kBands) {
    bool in = band.from <= band.to ? tone.hue >= band.from && tone.hue < band.to
                                   : tone.hue >= band.from || tone.hue < band.to;
    if (in) return band.id;
  }
  return "red";
}

const std::vector<std::string>& DefaultBands() {
  static const std::vector<std::string> kOrder = {"red", "orange", "yellow", "green", "blue", "purple", "pink", "gray"};
  return kOrder;
}

bool toneLess(const Tone& a, const Tone& b) {
  if (a.grey != b.grey) return !a.grey;
  if (a.grey) return a.light > b.light;
  // The shift by 10 puts hues from 350 up to 5 in bucket 0, so reds on both sides of zero sort
  // together.
  auto bucket = [](double hue) { return static_cast<int>(std::floor(std::fmod(hue + 10, 360.0) / 15)); };
  if (bucket(a.hue) != bucket(b.hue)) return bucket(a.hue) < bucket(b.hue);
  return a.light > b.light;
}

std::optional<Tone> cachedTone(std::string_view bundle) {
  std::lock_guard<std::mutex> lock(CacheLock());
  auto it = Cache().find(bundle);
  if (it == Cache().end()) return std::nullopt;
  return it->second;
}

std::optional<Tone> toneOf(const store::Store& store, std::string_view bundle) {
  if (std::optional<Tone> known = cachedTone(bundle)) return known;
  std::optional<std::string> bytes = store.ReadIcon(bundle, kMaxImageBytes);
  if (!bytes) return std::nullopt;
  Result<Image> image = DecodePNG(*bytes);
  // Failures are not cached, so a later call tries the icon again.
  if (!image) return std::nullopt;
  Tone tone = dominantTone(*image);
  // The lock is not held while reading and decoding, so two threads may both work out the same
  // tone; the later one overwrites the entry.
  std::lock_guard<std::mutex> lock(CacheLock());
  Cache().insert_or_assign(std::string(bundle), tone);
  return tone;
}

}  // namespace corvane::server
