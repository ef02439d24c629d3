/*
 * Draws app icons and a wallpaper in memory and compresses them to PNG with libpng's simplified
 * API. Both entry points fill a buffer of four bytes per pixel, row by row through Put, and hand
 * it to Encode. An icon's colours come from a hash of its bundle text, so the same text gives the
 * same picture on each run.
 */
#include "simphone/png.h"

#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace corvane::simphone {

namespace {

constexpr int kIconSize = 120;
constexpr int kCornerRadius = 27;

struct RGB {
  double r, g, b;
};

// 32-bit FNV-1a. Reading bytes as unsigned char keeps those above 127 from being sign-extended,
// and the multiplication wraps by design.
uint32_t Hash(std::string_view text) {
  uint32_t h = 2166136261u;
  for (unsigned char c : text) h = (h ^ c) * 16777619u;
  return h;
}

// Hue in [0, 1), saturation and value in [0, 1].
RGB FromHSV(double h, double s, double v) {
  // i is the sixth of the colour circle and f the position within it. Hue 0.5 at full saturation
  // and value gives i = 3 and f = 0, hence {0, 1, 1}, cyan.
  double i = std::floor(h * 6), f = h * 6 - i;
  double p = v * (1 - s), q = v * (1 - f * s), t = v * (1 - (1 - f) * s);
  switch (static_cast<int>(i) % 6) {
    case 0: return {v, t, p};
    case 1: return {q, v, p};
    case 2: return {p, v, t};
    case 3: return {p, q, v};
    case 4: return {t, p, v};
    default: return {v, p, q};
  }
}

RGB Mix(RGB a, RGB b, double t) {
  return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

// `at` is the index of the red byte, four times the pixel's number. Clamping keeps the cast in
// range and adding 0.5 rounds: 0.5 becomes 128.
void Put(std::vector<uint8_t>& px, size_t at, RGB c, double alpha) {
  auto byte = [](double v) { return static_cast<uint8_t>(std::clamp(v, 0.0, 1.0) * 255 + 0.5); };
  px[at] = byte(c.r);
  px[at + 1] = byte(c.g);
  px[at + 2] = byte(c.b);
  px[at + 3] = byte(alpha);
}

std::string Encode(const std::vector<uint8_t>& rgba, int width, int height) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(width);
  image.height = static_cast<png_uint_32>(height);
  image.format = PNG_FORMAT_RGBA;
  // Icons are made on demand, hundreds per read: speed over size.
  image.flags = PNG_IMAGE_FLAG_FAST;
  // One pass into a buffer of the worst-case size: asking for the size
  // first would compress the image twice.
  png_alloc_size_t size = PNG_IMAGE_PNG_SIZE_MAX(image);
  std::string out(size, '\0');
  // `size` goes in as the buffer's capacity and comes back as the bytes written. The zero stride
  // means rows without padding. A failure gives an empty string.
  if (!png_image_write_to_memory(&image, out.data(), &size, 0, rgba.data(), 0, nullptr)) return {};
  out.resize(size);
  return out;
}

// 1 inside the rounded square, 0 outside, a soft edge between. Only the
// corners need a square root.
double RoundedCoverage(int x, int y) {
  double px = x + 0.5, py = y + 0.5;
  double lo = kCornerRadius, hi = kIconSize - kCornerRadius;
  if ((px >= lo && px <= hi) || (py >= lo && py <= hi)) return 1.0;
  double dx = px - std::clamp(px, lo, hi), dy = py - std::clamp(py, lo, hi);
  // Measured from the corner's centre, coverage falls from 1 at distance 26.5 to 0 at 27.5. Pixel
  // (7, 8) lies about 26.88 away and gets about 0.62.
  return std::clamp(kCornerRadius + 0.5 - std::sqrt(dx * dx + dy * dy), 0.0, 1.0);
}

}  // namespace

std::string IconPNG(std::string_view bundle) {
  uint32_t h = Hash(bundle);
  // Shifts take different bits for each part. Saturation runs from 0.55 to 0.84 and value from
  // 0.75 to 0.94.
  RGB base = FromHSV((h % 360) / 360.0, 0.55 + (h >> 9) % 30 / 100.0, 0.75 + (h >> 17) % 20 / 100.0);
  RGB light = Mix(base, {1, 1, 1}, 0.55);
  std::vector<uint8_t> px(static_cast<size_t>(kIconSize) * kIconSize * 4);
  const double disc_radius = kIconSize * 0.28, centre = kIconSize / 2.0;
  for (int y = 0; y < kIconSize; ++y) {
    RGB row = Mix(base, Mix(base, {0, 0, 0}, 0.25), double(y) / kIconSize);
    for (int x = 0; x < kIconSize; ++x) {
      double dx = x - centre, dy = y - centre;
      RGB c = dx * dx + dy * dy < disc_radius * disc_radius ? light : row;
      Put(px, (static_cast<size_t>(y) * kIconSize + x) * 4, c, RoundedCoverage(x, y));
    }
  }
  return Encode(px, kIconSize, kIconSize);
}

std::string WallpaperPNG(int width, int height) {
  // Keeps a zero or negative size from reaching the divisions below and limits the buffer to 64
  // MiB.
  width = std::clamp(width, 1, 4096);
  height = std::clamp(height, 1, 4096);
  const RGB stops[] = {{0.07, 0.10, 0.33}, {0.42, 0.20, 0.55}, {0.96, 0.55, 0.33}};
  std::vector<uint8_t> px(static_cast<size_t>(width) * height * 4);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // The weights add up to 1, so t stays below 1. Both halves meet in the middle stop at t =
      // 0.5.
      double t = (double(x) / width * 0.35 + double(y) / height * 0.65);
      RGB c = t < 0.5 ? Mix(stops[0], stops[1], t * 2) : Mix(stops[1], stops[2], (t - 0.5) * 2);
      Put(px, (static_cast<size_t>(y) * width + x) * 4, c, 1.0);
    }
  }
  return Encode(px, width, height);
}

}  // namespace corvane::simphone
