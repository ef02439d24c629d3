/*
 * Measures the object graph of a binary property list straight from its bytes and refuses one that
 * is malformed, cyclic, too deep or too large when expanded. A Walker first checks the trailer and
 * offset table, then visits objects recursively from the top one, reading the references of each
 * container as it goes. Results are kept per object, so a shared subtree is walked once but
 * counted at every reference to it. The first failure stores its reason and unwinds the whole walk
 * through false returns.
 */
#include "plist/binary_bounds.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace corvane::plist {

namespace {

constexpr size_t kHeader = 8;   // "bplist00"
constexpr size_t kTrailer = 32;

// The caller makes sure that the bytes exist and that `width` is at most 8. The cast keeps a byte
// above 0x7F from being sign-extended; bytes 01 02 give 258.
uint64_t ReadBigEndian(std::string_view bytes, size_t at, size_t width) {
  uint64_t v = 0;
  for (size_t i = 0; i < width; ++i) v = (v << 8) | static_cast<uint8_t>(bytes[at + i]);
  return v;
}

class Walker {
 public:
  Walker(std::string_view bytes, int max_depth, size_t max_nodes)
      : bytes_(bytes), max_depth_(max_depth), max_nodes_(max_nodes) {}

  bool Run(std::string* why);

 private:
  struct Object {
    // Zero means not finished yet, which works as a mark because a finished object counts at least
    // itself.
    uint64_t expanded = 0;   // nodes in the expanded subtree, once known
    uint64_t height = 0;     // nesting levels below and including this one
    bool visiting = false;
  };

  bool Visit(uint64_t index, int depth);
  bool Count(uint64_t offset, uint64_t* n, uint64_t* body);
  bool CheckText(uint64_t body, uint64_t n, size_t unit);
  bool Inspect(uint64_t offset, std::vector<uint64_t>* refs);
  bool Fail(std::string reason) {
    why_ = std::move(reason);
    return false;
  }

  std::string_view bytes_;
  int max_depth_;
  size_t max_nodes_;
  size_t offset_width_ = 0, ref_width_ = 0;
  uint64_t count_ = 0, table_ = 0;
  std::vector<Object> objects_;
  std::string why_;
};

bool Walker::Run(std::string* why) {
  bool ok = [&] {
    if (bytes_.size() < kHeader + kTrailer) return Fail("binary property list is truncated");
    size_t t = bytes_.size() - kTrailer;
    offset_width_ = static_cast<uint8_t>(bytes_[t + 6]);
    ref_width_ = static_cast<uint8_t>(bytes_[t + 7]);
    count_ = ReadBigEndian(bytes_, t + 8, 8);
    uint64_t top = ReadBigEndian(bytes_, t + 16, 8);
    table_ = ReadBigEndian(bytes_, t + 24, 8);
    if (offset_width_ < 1 || offset_width_ > 8 || ref_width_ < 1 || ref_width_ > 8)
      return Fail("binary property list has a bad trailer");
    // The order matters: `count_` is held to the file size before it is multiplied, so the product
    // cannot overflow, and `table_` is held to `t` before the subtraction, which would otherwise
    // wrap.
    if (count_ == 0 || top >= count_ || count_ > bytes_.size() ||
        table_ < kHeader || table_ > t || count_ * offset_width_ > t - table_)
      return Fail("binary property list has a bad offset table");
    objects_.resize(count_);
    // Visit compares the total only after adding a child, so a childless top object with a limit
    // of zero is caught here. No reason has been stored in that case, and the line after the
    // lambda supplies one.
    return Visit(top, 1) && objects_[top].expanded <= max_nodes_;
  }();
  if (!ok && why_.empty()) why_ = "binary property list expands to too many values";
  if (!ok) *why = why_;
  return ok;
}

// Reads the element count that follows a marker byte at `offset`, either
// in its low nibble or, for 0xF, as an integer object right after it.
bool Walker::Count(uint64_t offset, uint64_t* n, uint64_t* body) {
  uint8_t marker = static_cast<uint8_t>(bytes_[offset]);
  *n = marker & 0x0F;
  *body = offset + 1;
  if (*n != 0x0F) return true;
  if (*body >= table_) return Fail("binary property list count is out of range");
  uint8_t int_marker = static_cast<uint8_t>(bytes_[*body]);
  // The low nibble is a power of two. For 5F 10 14 the width is 1, the count is 20 and the text
  // starts three bytes after the marker.
  size_t width = size_t{1} << (int_marker & 0x0F);
  if ((int_marker >> 4) != 0x1 || width > 8 || *body + 1 + width > table_)
    return Fail("binary property list has a bad count");
  *n = ReadBigEndian(bytes_, *body + 1, width);
  *body += 1 + width;
  return true;
}

// libplist aborts on text holding a NUL character (it asserts the length
// matches strlen), so such text is refused here.
bool Walker::CheckText(uint64_t body, uint64_t n, size_t unit) {
  // Bounding `n` first keeps `n * unit` from overflowing.
  if (n > bytes_.size() || body + n * unit > table_)
    return Fail("binary property list text runs past its data");
  for (uint64_t i = 0; i < n; ++i) {
    bool zero = true;
    // A two-byte unit is NUL only if both bytes are zero, so 00 41 passes.
    for (size_t k = 0; k < unit; ++k) zero = zero && bytes_[body + i * unit + k] == '\0';
    if (zero) return Fail("binary property list text holds a NUL character");
  }
  return true;
}

// Checks the object at `offset` and, for containers, reads the references it
// holds; leaves `refs` empty for scalars.
bool Walker::Inspect(uint64_t offset, std::vector<uint64_t>* refs) {
  refs->clear();
  uint8_t kind = static_cast<uint8_t>(bytes_[offset]) >> 4;
  bool container = kind == 0xA || kind == 0xC || kind == 0xD;
  bool text = kind == 0x5 || kind == 0x6;
  if (!container && !text) return true;
  uint64_t n = 0, at = 0;
  if (!Count(offset, &n, &at)) return false;
  if (text) return CheckText(at, n, kind == 0x5 ? 1 : 2);
  // A dictionary holds its key references and then as many value references. The doubling could
  // wrap for a huge `n`, but the next test rejects such an `n` before `total` is used.
  uint64_t total = kind == 0xD ? n * 2 : n;
  if (n > bytes_.size() || at + total * ref_width_ > table_)
    return Fail("binary property list container runs past its data");
  refs->reserve(total);
  for (uint64_t i = 0; i < total; ++i) {
    uint64_t ref = ReadBigEndian(bytes_, at + i * ref_width_, ref_width_);
    if (ref >= count_) return Fail("binary property list refers to a missing object");
    refs->push_back(ref);
  }
  return true;
}

bool Walker::Visit(uint64_t index, int depth) {
  // The reference stays valid through the recursion because `objects_` is not resized after Run
  // has set its size.
  Object& self = objects_[index];
  if (self.visiting) return Fail("binary property list refers to itself");
  if (self.expanded != 0) {
    // A subtree measured earlier may now hang lower. With height 3 at depth 4 it reaches level 4 -
    // 1 + 3 = 6.
    if (depth - 1 + static_cast<int64_t>(self.height) > max_depth_)
      return Fail("binary property list is nested too deeply");
    return true;
  }
  if (depth > max_depth_) return Fail("binary property list is nested too deeply");
  uint64_t offset = ReadBigEndian(bytes_, table_ + index * offset_width_, offset_width_);
  if (offset < kHeader || offset >= table_) return Fail("binary property list object is out of range");
  std::vector<uint64_t> refs;
  if (!Inspect(offset, &refs)) return false;
  self.visiting = true;
  uint64_t expanded = 1, height = 0;
  // A container that refers three times to a subtree of 10 nodes counts 1 + 30 = 31. Testing after
  // each addition stops runaway growth early.
  for (uint64_t ref : refs) {
    if (!Visit(ref, depth + 1)) return false;
    expanded += objects_[ref].expanded;
    height = std::max(height, objects_[ref].height);
    if (expanded > max_nodes_) return Fail("binary property list expands to too many values");
  }
  self.visiting = false;
  self.expanded = expanded;
  self.height = height + 1;
  return true;
}

}  // namespace

bool BinaryWithinBounds(std::string_view bytes, int max_depth, size_t max_nodes,
                        std::string* why) {
  return Walker(bytes, max_depth, max_nodes).Run(why);
}

}  // namespace corvane::plist
