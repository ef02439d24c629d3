#include "update/update.h"

#include <cctype>
#include <cstdlib>
#include <vector>

#include "base/json.h"
#include "base/text.h"

namespace corvane::update {

// Written at build time (cmake/version.cmake).
const char* BuildVersionText();

namespace {

// The service's answer is a few short texts.
constexpr size_t kMaxReplyBytes = 64u << 10;
constexpr int kMaxNesting = 8;

std::vector<std::string_view> Parts(std::string_view version) {
  std::vector<std::string_view> parts;
  for (;;) {
    size_t dot = version.find('.');
    parts.push_back(version.substr(0, dot));
    if (dot == std::string_view::npos) return parts;
    version.remove_prefix(dot + 1);
  }
}

// A part's whole number; 0 when it is not one (or is too long to be one).
unsigned long long PartValue(std::string_view part) {
  std::string text = TrimSpace(part);
  if (text.empty() || text.size() > 18) return 0;
  unsigned long long value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return 0;
    value = value * 10 + static_cast<unsigned long long>(c - '0');
  }
  return value;
}

}  // namespace

nlohmann::ordered_json InfoJSON(const Info& info) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["current"] = info.current;
  if (!info.latest.empty()) out["latest"] = info.latest;
  if (!info.url.empty()) out["url"] = info.url;
  if (!info.notes.empty()) out["notes"] = info.notes;
  if (!info.notice.empty()) out["notice"] = info.notice;
  out["newer"] = info.newer;
  if (info.no_service) out["no_service"] = true;
  return out;
}

std::string BuildVersion() {
  // The browser tests of the update banner need a release version even in
  // a checkout with changes, where the build is "dev".
  if (const char* version = std::getenv("CORVANE_TEST_VERSION"); version != nullptr && *version != '\0') {
    return version;
  }
  return BuildVersionText();
}

bool Less(std::string_view a, std::string_view b) {
  std::vector<std::string_view> pa = Parts(a), pb = Parts(b);
  for (size_t i = 0; i < std::max(pa.size(), pb.size()); ++i) {
    unsigned long long va = i < pa.size() ? PartValue(pa[i]) : 0;
    unsigned long long vb = i < pb.size() ? PartValue(pb[i]) : 0;
    if (va != vb) return va < vb;
  }
  return false;
}

Checker::Checker(std::shared_ptr<net::Client> client, EndpointFn endpoint, std::string version, Clock clock)
    : client_(std::move(client)), endpoint_(std::move(endpoint)), version_(std::move(version)), clock_(std::move(clock)) {}

void Checker::SetTimeout(std::chrono::milliseconds timeout) {
  std::lock_guard lock(mu_);
  timeout_ = timeout;
}

Info Checker::Check() {
  std::lock_guard lock(mu_);
  auto now = clock_();
  if (cached_ && now - made_ < kCacheLife) return *cached_;
  // Replaced before the request: a failure is remembered as "nothing
  // newer" for six hours too.
  cached_ = Info{version_, "", "", "", "", false, false};
  made_ = now;
  std::string endpoint = endpoint_ ? endpoint_() : "";
  if (endpoint.empty()) {
    cached_->no_service = true;
  } else {
    Ask(endpoint, timeout_, *cached_);
  }
  return *cached_;
}

void Checker::Ask(const std::string& endpoint, std::chrono::milliseconds timeout, Info& info) const {
  net::Request request{.url = net::JoinEndpoint(endpoint, "/latest"),
                       .user_agent = "Corvane/" + version_,
                       .timeout = timeout,
                       .max_body = kMaxReplyBytes};
  Result<net::Reply> reply = client_->Send(request);
  if (!reply || reply->status != 200) return;
  if (std::optional<Info> decoded = DecodeLatest(reply->body, version_)) info = std::move(*decoded);
}

std::optional<Info> DecodeLatest(std::string_view body, const std::string& version) {
  if (!NestingAtMost(body, kMaxNesting)) return std::nullopt;
  nlohmann::json doc = ParseJSON(body);
  if (!doc.is_object()) return std::nullopt;
  // Keys in any letter case; the first of each name wins.
  auto text = [&](std::string_view key) -> std::string {
    for (const auto& [name, value] : doc.items()) {
      if (LowerASCII(name) == key && value.is_string()) return value.get<std::string>();
    }
    return "";
  };
  Info info;
  info.current = version;
  info.latest = text("version");
  info.notes = text("notes");
  info.notice = text("notice");
  std::string url = text("url");
  if (url.size() > 7 && url.starts_with("https://") && !HasControlCharacter(url)) info.url = url;
  info.newer = version != "dev" && Less(version, info.latest);
  return info;
}

}  // namespace corvane::update
