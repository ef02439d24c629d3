/*
 * Writes a phone's layout as lines of text, one for each list and one for each item.
 * DescribeLayout walks the lists, and DescribeItem and DescribeInner call each other to put nested
 * items right below their holder, with an address that grows at each level. The values within a
 * line come from DescribeValue, which recurses through arrays and dictionaries. Keys are sorted,
 * so the order in which a dictionary stores its entries does not change the text.
 */
#include "simphone/describe.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <ctime>
#include <utility>

#include "simphone/items.h"

namespace corvane::simphone {

namespace {

// Seconds from 1970-01-01 to 2001-01-01, the property-list epoch.
constexpr int64_t kUnixToPlistEpoch = 978307200;

void AppendQuoted(const std::string& text, std::string* out) {
  out->push_back('"');
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out->push_back('\\');
      out->push_back(static_cast<char>(c));
    } else if (c == '\n') {
      out->append("\\n");
    } else if (c == '\t') {
      out->append("\\t");
    } else if (c < 0x20 || c == 0x7f) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
      out->append(escaped);
    } else {
      out->push_back(static_cast<char>(c));
    }
  }
  out->push_back('"');
}

// An empty key is not plain, so it is written as "" and stays visible.
bool IsPlainKey(const std::string& key) {
  return !key.empty() && std::all_of(key.begin(), key.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.' || c == '-';
  });
}

std::string DateText(plist_t node) {
  int32_t seconds = 0, micros = 0;
  plist_get_date_val(node, &seconds, &micros);
  // The sum is made in 64 bits, so no 32-bit count of seconds can overflow it. Zero seconds gives
  // 978307200, written as 2001-01-01T00:00:00Z.
  std::time_t unix_time = static_cast<std::time_t>(seconds + kUnixToPlistEpoch);
  std::tm tm{};
  gmtime_r(&unix_time, &tm);
  char text[48];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &tm);
  std::string out = text;
  // The fraction appears only when there is one, always with six digits: 500000 gives ".500000".
  if (micros != 0) {
    char fraction[16];
    std::snprintf(fraction, sizeof fraction, ".%06d", micros);
    out += fraction;
  }
  return out + "Z";
}

std::string RealText(plist_t node) {
  double value = 0;
  plist_get_real_val(node, &value);
  char text[64];
  // Gives the shortest digits that read back as the same double, whatever the locale, so 0.1 stays
  // "0.1". The buffer gets no closing zero, hence the string built from its two ends.
  auto [end, ec] = std::to_chars(text, text + sizeof text, value);
  return ec == std::errc() ? std::string(text, end) : std::string("?");
}

std::string DataText(plist_t node) {
  uint64_t length = 0;
  const char* bytes = plist_get_data_ptr(node, &length);
  std::string out;
  for (uint64_t i = 0; i < length; ++i) {
    char hex[4];
    // The cast keeps a byte such as 0xff from being widened as a negative number, which would
    // print as ffffffff instead of "ff".
    std::snprintf(hex, sizeof hex, "%02x", static_cast<unsigned char>(bytes[i]));
    out += hex;
  }
  return out;
}

// Dictionary entries in byte order of their keys.
std::vector<std::pair<std::string, plist_t>> SortedEntries(plist_t dict) {
  // The keys are copied, but a plist_t is a pointer, so the values are still the nodes themselves.
  std::vector<std::pair<std::string, plist_t>> entries;
  ForEachEntry(dict, [&](const std::string& key, plist_t value) { entries.emplace_back(key, value); });
  // Byte order puts capitals before small letters: "Z" comes before "a".
  std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  return entries;
}

// `{key: value, ...}`, with `shown(key, value)` deciding how each value is
// written (a folder's pages and a stack's elements are written as counts).
template <class Shown>
std::string Braces(plist_t dict, Shown shown) {
  std::string out = "{";
  bool first = true;
  for (const auto& [key, value] : SortedEntries(dict)) {
    if (!first) out += ", ";
    first = false;
    // Only unusual keys are quoted, as in {size: 1, "my key": 2}.
    if (IsPlainKey(key)) {
      out += key;
    } else {
      AppendQuoted(key, &out);
    }
    out += ": " + shown(key, value);
  }
  return out + "}";
}

std::string ArrayText(plist_t array) {
  std::string out = "[";
  for (uint32_t i = 0; i < Size(array); ++i) {
    if (i > 0) out += ", ";
    out += DescribeValue(At(array, i));
  }
  return out + "]";
}

// A folder's iconLists as its page sizes; an entry that is not a page is
// written in full.
std::string PagesText(plist_t pages) {
  if (!IsArray(pages)) return DescribeValue(pages);
  std::string out = "<pages";
  for (uint32_t i = 0; i < Size(pages); ++i) {
    // Pages of 9 and 4 items give "<pages 9, 4>", and an empty list gives "<pages>".
    out += i == 0 ? " " : ", ";
    plist_t page = At(pages, i);
    out += IsArray(page) ? std::to_string(Size(page)) : DescribeValue(page);
  }
  return out + ">";
}

// The words after the kind: what the item stands for, each word only when
// the item has it.
std::string Summary(plist_t item, Kind kind) {
  std::vector<std::string> words;
  switch (kind) {
    case Kind::kApp:
    case Kind::kOffloaded: words = {AppBundle(item)}; break;
    case Kind::kWebClip: words = {TextAt(item, "webClipURL")}; break;
    case Kind::kWidget: words = {TextAt(item, "gridSize"), TextAt(item, "widgetIdentifier")}; break;
    case Kind::kFolder: {
      std::string name;
      // The name is quoted before the test for empty words, so a folder with an empty name still
      // shows "" where other kinds leave the word out.
      AppendQuoted(TextAt(item, "displayName"), &name);
      words = {name};
      break;
    }
    default: break;
  }
  std::string out;
  for (const std::string& word : words) {
    if (!word.empty()) out += " " + word;
  }
  return out;
}

// Declared ahead because DescribeInner and DescribeItem call each other.
void DescribeItem(plist_t item, const std::string& where, std::vector<std::string>* lines);

// The members of a folder's pages and the elements of a stack, each on a
// line of its own below the item.
void DescribeInner(plist_t item, Kind kind, const std::string& where, std::vector<std::string>* lines) {
  if (kind == Kind::kFolder) {
    // Pages and items both count from 1: the third item on the first page of the folder at page1.2
    // is page1.2/1.3. An empty page adds no line but keeps its number.
    plist_t pages = Get(item, "iconLists");
    for (uint32_t p = 0; p < Size(pages); ++p) {
      plist_t page = At(pages, p);
      for (uint32_t i = 0; i < Size(page); ++i)
        DescribeItem(At(page, i), where + "/" + std::to_string(p + 1) + "." + std::to_string(i + 1), lines);
    }
  }
  if (kind == Kind::kStack) {
    // The "e" sets a stack's elements apart from folder members: the first one in dock.2 is
    // dock.2/e1.
    plist_t elements = Get(item, "elements");
    for (uint32_t i = 0; i < Size(elements); ++i)
      DescribeItem(At(elements, i), where + "/e" + std::to_string(i + 1), lines);
  }
}

void DescribeItem(plist_t item, const std::string& where, std::vector<std::string>* lines) {
  Kind kind = KindOf(item);
  std::string line = where + " " + KindName(kind) + Summary(item, kind) + " ";
  // Braces needs a dictionary, so any other node is written as a plain value and has nothing below
  // it.
  if (!IsDict(item)) {
    lines->push_back(line + DescribeValue(item));
    return;
  }
  // Folder pages and stack elements are shortened to counts here because DescribeInner gives each
  // of their items its own line.
  line += Braces(item, [kind](const std::string& key, plist_t value) {
    if (kind == Kind::kFolder && key == "iconLists") return PagesText(value);
    if (kind == Kind::kStack && key == "elements") return "<" + std::to_string(Size(value)) + ">";
    return DescribeValue(value);
  });
  // Added before the inner items, so that a holder stands above what it holds.
  lines->push_back(line);
  DescribeInner(item, kind, where, lines);
}

}  // namespace

// Each type has its own look, so equal-looking values stay apart: the integer 1 is 1, the real is
// real(1) and the text is "1". A null node and a type not listed both give "none".
std::string DescribeValue(plist_t value) {
  if (value == nullptr) return "none";
  switch (plist_get_node_type(value)) {
    case PLIST_STRING: {
      std::string out;
      AppendQuoted(Text(value), &out);
      return out;
    }
    case PLIST_UINT: return IntegerText(value);
    case PLIST_REAL: return "real(" + RealText(value) + ")";
    case PLIST_BOOLEAN: return plist_bool_val_is_true(value) ? "true" : "false";
    case PLIST_DATE: return "date(" + DateText(value) + ")";
    case PLIST_DATA: return "data(" + DataText(value) + ")";
    case PLIST_ARRAY: return ArrayText(value);
    case PLIST_DICT: return Braces(value, [](const std::string&, plist_t v) { return DescribeValue(v); });
    case PLIST_UID: {
      uint64_t uid = 0;
      plist_get_uid_val(value, &uid);
      return "uid(" + std::to_string(uid) + ")";
    }
    default: return "none";
  }
}

std::vector<std::string> DescribeLayout(plist_t layout) {
  // A wrong top-level node is reported as a line of the result, so the caller still gets text to
  // show.
  if (!IsArray(layout)) return {"not a layout: " + DescribeValue(layout)};
  std::vector<std::string> lines;
  for (uint32_t l = 0; l < Size(layout); ++l) {
    // The dock takes index 0, so the index of every later list is also its page number.
    std::string name = l == 0 ? "dock" : "page" + std::to_string(l);
    plist_t list = At(layout, l);
    if (!IsArray(list)) {
      // A bad entry still uses up its page number, so the pages after it keep their names.
      lines.push_back(name + ": not a list: " + DescribeValue(list));
      continue;
    }
    uint32_t count = Size(list);
    lines.push_back(name + ": " + std::to_string(count) + (count == 1 ? " item" : " items"));
    for (uint32_t i = 0; i < count; ++i) DescribeItem(At(list, i), name + "." + std::to_string(i + 1), &lines);
  }
  return lines;
}

}  // namespace corvane::simphone
