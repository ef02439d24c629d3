// Tile and member IDs of the state view turned back into positions.

#include <charconv>
#include <limits>

#include "server/edit.h"

namespace corvane::server {

namespace {

constexpr const char* kNoTile = "That icon could not be found in the layout. Please try again.";
constexpr const char* kNoMember = "That app could not be found in the folder. Please try again.";
constexpr const char* kNoFolder = "That folder could not be found. Please try again.";

// A decimal integer with an optional sign, the whole of `text`.
std::optional<int> Decimal(std::string_view text) {
  // `from_chars` takes a minus sign but no plus, so a plus is stripped by hand. The second check
  // then refuses "+-1", which would otherwise be read as -1.
  if (text.starts_with('+')) {
    text.remove_prefix(1);
    if (text.starts_with('-')) return std::nullopt;
  }
  int value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // `end` must reach the end of `text`, so "2x" is refused, and a number too large for an int
  // leaves an error in `ec`.
  if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Keeps empty pieces: "1." gives "1" and "", and the empty one is then refused by Decimal. The
// views point into `text` and must not outlive it.
std::vector<std::string_view> SplitDots(std::string_view text) {
  std::vector<std::string_view> parts;
  for (size_t start = 0;;) {
    size_t dot = text.find('.', start);
    parts.push_back(text.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
    if (dot == std::string_view::npos) return parts;
    start = dot + 1;
  }
}

// The dictionaries of one member page, as FolderMembers counts them.
int MembersOnPage(const model::Value& page) {
  int count = 0;
  if (const plist::Array* members = page.array()) {
    for (const model::Value& m : *members) count += m.is_dict() ? 1 : 0;
  }
  return count;
}

// Null when either number is out of range or the list is not an array. The pointer leads into
// `layout`, so it holds only while that list is not changed.
const model::Value* ItemAt(const model::Layout& layout, int list, int slot) {
  if (list < 0 || static_cast<size_t>(list) >= layout.size()) return nullptr;
  const plist::Array* items = layout[list].array();
  if (items == nullptr || slot < 0 || static_cast<size_t>(slot) >= items->size()) return nullptr;
  return &(*items)[slot];
}

}  // namespace

Result<Addr> tileAddr(std::string_view id) {
  if (id.size() < 2 || (id[0] != 't' && id[0] != 'w' && id[0] != 'x')) return Error(kNoTile);
  std::vector<std::string_view> parts = SplitDots(id.substr(1));
  if (parts.size() < 2) return Error(kNoTile);
  std::optional<int> list = Decimal(parts[0]);
  std::optional<int> slot = Decimal(parts[1]);
  if (!list || !slot) return Error(kNoTile);
  return Addr{*list, *slot};
}

Result<MemberAddr> memberIndex(const model::Layout& layout, std::string_view id) {
  // The "t" may be missing, but no other letter is stripped: "w1" reaches Decimal whole and is
  // refused.
  if (id.starts_with('t')) id.remove_prefix(1);
  std::vector<std::string_view> parts = SplitDots(id);
  if (parts.size() != 4) return Error(kNoMember);
  std::optional<int> numbers[4];
  for (size_t i = 0; i < 4; ++i) {
    numbers[i] = Decimal(parts[i]);
    if (!numbers[i]) return Error(kNoMember);
  }
  int list = *numbers[0], slot = *numbers[1], page = *numbers[2], index = *numbers[3];
  const model::Value* folder = ItemAt(layout, list, slot);
  if (folder == nullptr || !folder->is_dict()) return Error(kNoFolder);
  const model::Value* lists = folder->Find("iconLists");
  const plist::Array* pages = lists == nullptr ? nullptr : lists->array();
  // The page range is tested before MembersOnPage, which would otherwise index past `pages`.
  if (pages == nullptr || page < 0 || static_cast<size_t>(page) >= pages->size() || index < 0 ||
      index >= MembersOnPage((*pages)[page])) {
    return Error(kNoMember);
  }
  int flat = index;
  // With pages of 3 and 2 members, page 1 index 1 becomes 3 + 1 = 4.
  for (int p = 0; p < page; ++p) flat += MembersOnPage((*pages)[p]);
  return MemberAddr{list, slot, flat};
}

// A `to` that is filled but unreadable is an error; it does not fall back to `list` and `at`.
Result<Addr> landing(const EditRequest& request) {
  if (request.to.empty()) return Addr{request.list, request.at};
  return tileAddr(request.to);
}

}  // namespace corvane::server
