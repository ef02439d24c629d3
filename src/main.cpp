// The corvane executable: everything lives in the core library; this only
// gathers the arguments and the executable's own path, and hands the core
// the native window when this build has one.
#include <limits.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "cli/commands.h"
#include "device/usbmux.h"
#ifdef CORVANE_WITH_WINDOW
#include "shell/gtk/gtk_window.h"
#endif

namespace {

std::string ExecutablePath() {
  char buf[PATH_MAX];
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

std::string WorkingDirectory() {
  char buf[PATH_MAX];
  return ::getcwd(buf, sizeof buf) != nullptr ? std::string(buf) : std::string();
}

}  // namespace

int main(int argc, char** argv) {
#ifdef CORVANE_WITH_WINDOW
  corvane::shell::RegisterWindow(corvane::shell::gtk::MakeGtkWindow);
#endif
  corvane::device::NormaliseSocketAddress();
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  std::string exe = ExecutablePath();
  if (exe.empty() && argc > 0) exe = argv[0];
  return corvane::cli::Main(args, exe, WorkingDirectory());
}
