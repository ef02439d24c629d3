#include "planner/settings.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "base/text.h"
#include "net/address.h"
#include "net/services.h"
#include "planner/builtin.h"
#include "planner/remote.h"

namespace corvane::planner {

namespace {

// A key is one short line; a larger file is not a key.
constexpr size_t kMaxKeyFile = 4096;

// The first line of a regular file that only its owner may read and
// write. Opened without following a link, and checked on the descriptor
// read from, so the file checked is the file read.
std::string ReadPrivateFile(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return "";
  struct stat info {};
  std::string text;
  if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && (info.st_mode & 07777) == 0600 &&
      static_cast<size_t>(info.st_size) <= kMaxKeyFile) {
    char buffer[kMaxKeyFile];
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n > 0) text.assign(buffer, static_cast<size_t>(n));
  }
  ::close(fd);
  return TrimSpace(text.substr(0, text.find('\n')));
}

// The examples of the editor's Organize sheet, for planners that read
// free text.
std::vector<std::string> OpenExamples() {
  return {
      "Games in one folder",
      "Work, Money, Travel and Kids folders; leave the rest",
      "Anything I'd use on vacation",
      "Group by what I do with them, six folders at most",
      "Keep my folders, put stray apps into them, and make new folders for the rest",
  };
}

std::string AtHost(const std::string& url) {
  std::string host = net::HostOf(url);
  return host.empty() ? "" : " at " + host;
}

}  // namespace

std::string LoadKey(const std::string& data_root) {
  if (const char* env = std::getenv("CORVANE_PLANNER_KEY"); env != nullptr && *env != '\0') return TrimSpace(env);
  if (data_root.empty()) return "";
  return ReadPrivateFile(data_root + "/planner-key");
}

Settings LoadSettings(const nlohmann::json& services, const std::string& data_root) {
  Settings settings;
  std::string kind = LowerASCII(net::ServiceAddress(net::Service::kPlanner, services));
  if (kind == "service") settings.kind = Kind::kService;
  if (kind == "chat") settings.kind = Kind::kChat;
  if (settings.kind == Kind::kBuiltin) return settings;
  settings.url = net::ServiceAddress(net::Service::kPlannerUrl, services);
  settings.model = net::ServiceAddress(net::Service::kPlannerModel, services);
  settings.key = LoadKey(data_root);
  return settings;
}

Info Describe(const Settings& settings) {
  switch (settings.kind) {
    case Kind::kService:
      return {"service", "the organizing service" + AtHost(settings.url), OpenExamples(), ""};
    case Kind::kChat:
      return {"chat", "the language model" + AtHost(settings.url), OpenExamples(), ""};
    case Kind::kBuiltin:
      break;
  }
  return {"builtin", "the built-in organizer, which works without a network", BuiltinExamples(), BuiltinWords()};
}

Organise Choose(const Settings& settings, std::shared_ptr<net::Client> client, std::chrono::milliseconds timeout) {
  switch (settings.kind) {
    case Kind::kService:
      return [=](const Request& request) { return PlanService(request, settings, *client, timeout); };
    case Kind::kChat:
      return [=](const Request& request) { return PlanChat(request, settings, *client, timeout); };
    case Kind::kBuiltin:
      break;
  }
  return PlanBuiltin;
}

}  // namespace corvane::planner
