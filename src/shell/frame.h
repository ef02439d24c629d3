// The window's frame remembered between launches, in the data folder
// (`window.json`): position and size of the window as the toolkit reports
// them, and whether it was maximised. A missing or damaged file, or a size
// below the minimum, is no frame: the window then opens centred at its
// initial size.
#pragma once

#include <optional>
#include <string>

namespace corvane::shell {

struct Frame {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  bool maximized = false;

  bool operator==(const Frame&) const = default;
};

// The frame file's path in the data folder `root`.
std::string FramePath(const std::string& root);

// The frame in `text` (the file's JSON), or nothing when it is not one or
// is smaller than `min_width` × `min_height` or absurdly large.
std::optional<Frame> ParseFrame(const std::string& text, int min_width, int min_height);
std::string FrameText(const Frame& frame);

std::optional<Frame> LoadFrame(const std::string& root, int min_width, int min_height);
// Writes the file whole; a failure only means the next launch is centred.
void SaveFrame(const std::string& root, const Frame& frame);

}  // namespace corvane::shell
