// Generated images: app icons and the Home Screen wallpaper, for phones
// whose profile has none. Deterministic: the same input gives the same
// bytes, and each bundle identifier gets its own colour.
//
// Thread-safe: no shared state.
#pragma once

#include <string>
#include <string_view>

namespace corvane::simphone {

// A square PNG icon for `bundle`: a rounded tile in the bundle's colour
// with a lighter disc. Empty only if encoding fails.
std::string IconPNG(std::string_view bundle);

// A `width` × `height` PNG wallpaper: a diagonal gradient from deep blue
// through violet to a warm orange. Empty only if encoding fails.
std::string WallpaperPNG(int width, int height);

}  // namespace corvane::simphone
