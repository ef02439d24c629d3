// The dominant colour of an app's icon, for sorting apps by colour.
//
// An icon is sampled on a grid of about 48 x 48 points whatever its size;
// the chroma-weighted hues of its opaque samples pick a 15-degree peak,
// and icons with too little colour count as grey with their average
// lightness. Tones are kept in a process-wide cache with its own lock,
// which is never held while an image is decoded; only tones that could be
// worked out are kept, so a missing or broken icon is tried again.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "store/store.h"

namespace corvane::server {

struct Tone {
  bool grey = false;
  double hue = 0;    // degrees, 0 up to 360; 0 when grey
  double light = 0;  // 0 black to 1 white
  bool operator==(const Tone&) const = default;
};

// An image as 8-bit sRGB red, green, blue and alpha per pixel (not
// premultiplied), row after row.
struct Image {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgba;
};
// One pixel in the 16-bit alpha-premultiplied form the analysis works in:
// each colour c x 257 x a / 255, alpha a x 257. Only sampled pixels are
// converted, which keeps the first analysis of many icons cheap.
std::array<uint16_t, 4> Premultiplied(const Image& image, int x, int y);

// The widest and tallest image decoded: far above any icon, and small
// enough that the pixels of one never take more than 64 MiB.
inline constexpr uint32_t kMaxImageSide = 4096;

// Decodes PNG bytes through libpng's simplified API as 8-bit sRGB; never
// as linear light, whose values would shift every hue and lightness. An
// image wider or taller than kMaxImageSide is refused from its header,
// before any pixel memory is taken: a small file can claim a huge image.
Result<Image> DecodePNG(std::string_view bytes);

struct Hsl {
  double hue = 0;  // degrees
  double saturation = 0;
  double light = 0;
};
// Red, green and blue of 0 to 1 (above 1 counts as 1).
Hsl hsl(double r, double g, double b);

Tone dominantTone(const Image& image);

// The colour band of a tone: "gray" for grey tones, else the band of its
// hue ("red" for a hue no band holds).
std::string BandOf(const Tone& tone);
// The bands in the order apps are sorted when the user chose none.
const std::vector<std::string>& DefaultBands();

// The order of two tones of the same band: colour before grey, the lighter
// of two greys first, then 15-degree hue buckets starting at 350, then the
// lighter first.
bool toneLess(const Tone& a, const Tone& b);

// The tone of `bundle`'s cached icon, cached by bundle; nothing when the
// icon cannot be read or decoded. The icon is read as the file routes
// read it (store::Store::ReadIcon: a regular file of bounded size, never
// through a link, never waiting on a FIFO). Touches files: never call it
// holding the session lock.
std::optional<Tone> toneOf(const store::Store& store, std::string_view bundle);

// The tone toneOf worked out earlier for `bundle`, without touching a
// file; for callers that hold the session lock.
std::optional<Tone> cachedTone(std::string_view bundle);

}  // namespace corvane::server
