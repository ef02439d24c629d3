#include "cli/serve.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <iostream>
#include <thread>

#include "server/handler.h"
#include "server/http_server.h"

extern char** environ;

namespace corvane::cli {

namespace {

constexpr auto kBrowserDelay = std::chrono::milliseconds(700);

#ifdef __APPLE__
constexpr const char* kOpener = "open";
#else
constexpr const char* kOpener = "xdg-open";
#endif

// Without a display the opener would fall back to a text browser in this
// very terminal, so it is only started where a window can appear.
bool HasDisplay() {
#ifdef __APPLE__
  return true;
#else
  return std::getenv("DISPLAY") != nullptr || std::getenv("WAYLAND_DISPLAY") != nullptr;
#endif
}

// Blocks SIGINT and SIGTERM in this thread and every thread started after
// it, so that one waiting thread receives them and can stop the server.
sigset_t BlockStopSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  return set;
}

}  // namespace

std::string Banner(std::string_view address) {
  return "\n  Corvane \u2192 " + std::string(address) + "\n  Ctrl-C to stop.\n\n";
}

void openBrowser(const std::string& address) {
  if (!HasDisplay()) return;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::string program = kOpener;
  std::string url = address;
  char* argv[] = {program.data(), url.data(), nullptr};
  pid_t pid = 0;
  bool started = posix_spawnp(&pid, kOpener, &actions, nullptr, argv, environ) == 0;
  posix_spawn_file_actions_destroy(&actions);
  if (started) {
    // Reap it in the background so no zombie is left; nobody waits on this.
    std::thread([pid] { waitpid(pid, nullptr, 0); }).detach();
  }
}

Result<void> RunServe(CommandContext& ctx) {
  TRY(BlockingLoad(ctx, /*fetch_icons=*/!ctx.flags.no_icons));
  ctx.studio.Ready();
  sigset_t stop_signals = BlockStopSignals();
  auto server = server::HttpServer::Listen(ctx.flags.port);
  if (!server) return server.error();
  std::cout << Banner((*server)->address()) << std::flush;
  if (!ctx.flags.no_browser) {
    std::thread([address = (*server)->address()] {
      std::this_thread::sleep_for(kBrowserDelay);
      openBrowser(address);
    }).detach();
  }
  std::thread stopper([&stop_signals, &server] {
    int signal = 0;
    sigwait(&stop_signals, &signal);
    (*server)->Stop();
  });
  server::Handler handler(ctx.studio, (*server)->host());
  Result<void> served = (*server)->Serve(handler);
  // Serving ended without a signal only on an error; wake the waiter so it
  // can be joined.
  pthread_kill(stopper.native_handle(), SIGTERM);
  stopper.join();
  return served;
}

}  // namespace corvane::cli
