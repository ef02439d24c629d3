#include "server/request_head.h"

#include <string_view>

#include "base/text.h"

namespace corvane::server {

namespace {

constexpr std::string_view kLineEnd = "\r\n";

struct HeaderCounts {
  int content_length = 0;
  int transfer_encoding = 0;
};

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// The header's name, or "" when the line is not a well-formed header.
std::string_view NameOf(std::string_view line) {
  size_t colon = line.find(':');
  if (colon == std::string_view::npos || colon == 0) return {};
  std::string_view name = line.substr(0, colon);
  for (char c : name) {
    if (IsBlank(c) || static_cast<unsigned char>(c) <= 0x20 || c == 0x7f) return {};
  }
  return name;
}

}  // namespace

HeadVerdict ScreenHead(std::string& buffer, size_t* head_size) {
  std::string kept;
  kept.reserve(*head_size);
  HeaderCounts counts;
  // The head ends with an empty line, so every line, the last included,
  // ends with CRLF; the final CRLF is the empty line itself.
  const std::string_view head(buffer.data(), *head_size - kLineEnd.size());
  size_t at = 0;
  bool first = true;
  while (at < head.size()) {
    size_t end = head.find(kLineEnd, at);
    std::string_view line = head.substr(at, end - at);
    at = end + kLineEnd.size();
    if (line.find_first_of("\r\n") != std::string_view::npos) return HeadVerdict::kMalformed;
    if (first) {
      first = false;
      kept.append(line).append(kLineEnd);
      continue;
    }
    if (line.empty() || IsBlank(line.front())) return HeadVerdict::kMalformed;
    std::string_view name = NameOf(line);
    if (name.empty()) return HeadVerdict::kMalformed;
    std::string lower = LowerASCII(std::string(name));
    if (lower == "cookie") continue;
    if (lower == "content-length") ++counts.content_length;
    if (lower == "transfer-encoding") ++counts.transfer_encoding;
    kept.append(line).append(kLineEnd);
  }
  if (counts.content_length > 1 || (counts.content_length > 0 && counts.transfer_encoding > 0)) {
    return HeadVerdict::kMalformed;
  }
  kept.append(kLineEnd);
  buffer.replace(0, *head_size, kept);
  *head_size = kept.size();
  return HeadVerdict::kSound;
}

}  // namespace corvane::server
