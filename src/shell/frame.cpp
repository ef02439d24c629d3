/*
 * Turns a window frame into one line of JSON and back, and keeps it in a file under the data
 * folder. Loading reads the text and passes it to the parser, which checks every number before
 * building a frame. An unreadable file and a rejected one give the caller the same empty result.
 */
#include "shell/frame.h"

#include "base/json.h"
#include "store/atomic_file.h"
#include "store/files.h"

namespace corvane::shell {

namespace {

// Larger than any screen; a bigger number is a damaged file.
constexpr int kLargest = 32768;
constexpr size_t kFileCap = 4096;

std::optional<int> Coordinate(const nlohmann::json& doc, const char* key) {
  auto it = doc.find(key);
  if (it == doc.end() || !it->is_number_integer()) return std::nullopt;
  // Read as 64 bits so the range check sees the real number: 99999999999 is refused here, not cut
  // down to some plausible int.
  int64_t value = it->get<int64_t>();
  if (value < -kLargest || value > kLargest) return std::nullopt;
  return static_cast<int>(value);
}

}  // namespace

std::string FramePath(const std::string& root) { return store::JoinPath(root, "window.json"); }

std::optional<Frame> ParseFrame(const std::string& text, int min_width, int min_height) {
  // With exceptions turned off, malformed text yields a discarded value, which the next line
  // tests.
  nlohmann::json doc = nlohmann::json::parse(text, nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) return std::nullopt;
  auto x = Coordinate(doc, "x"), y = Coordinate(doc, "y");
  auto width = Coordinate(doc, "width"), height = Coordinate(doc, "height");
  if (!x || !y || !width || !height) return std::nullopt;
  // Only the size has a minimum; x and y may be negative, such as -20.
  if (*width < min_width || *height < min_height) return std::nullopt;
  Frame frame{*x, *y, *width, *height, false};
  auto maximized = doc.find("maximized");
  // A missing or non-boolean flag leaves false and does not reject the frame.
  if (maximized != doc.end() && maximized->is_boolean()) frame.maximized = maximized->get<bool>();
  return frame;
}

std::string FrameText(const Frame& frame) {
  nlohmann::json doc = {{"x", frame.x},
                        {"y", frame.y},
                        {"width", frame.width},
                        {"height", frame.height},
                        {"maximized", frame.maximized}};
  return doc.dump() + "\n";
}

std::optional<Frame> LoadFrame(const std::string& root, int min_width, int min_height) {
  std::optional<std::string> text = store::ReadFileText(FramePath(root), kFileCap);
  if (!text) return std::nullopt;
  return ParseFrame(*text, min_width, min_height);
}

void SaveFrame(const std::string& root, const Frame& frame) {
  // The folder may not exist yet on a first save.
  if (!store::MakeFolders(root)) return;
  (void)store::WriteFileAtomic(FramePath(root), FrameText(frame), store::kPrivateFile);
}

}  // namespace corvane::shell
