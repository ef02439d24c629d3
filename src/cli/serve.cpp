#include "cli/serve.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <thread>

#include "cli/shutdown.h"
#include "server/admission.h"
#include "server/handler.h"
#include "server/http_server.h"
#include "store/atomic_file.h"
#include "store/files.h"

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

// The thread that waits for the stop signals. Threads that a library
// starts before main (the window's web engine starts one when it is
// loaded) do not block the signals, so one may receive them: it forwards
// them here instead of letting them end the process unserved.
std::atomic<pthread_t> g_stop_waiter{};

void ForwardStopSignal(int signal) {
  pthread_t waiter = g_stop_waiter.load();
  if (waiter != pthread_t{}) pthread_kill(waiter, signal);
}

void ForwardStopSignalsTo(pthread_t waiter) {
  g_stop_waiter.store(waiter);
  struct sigaction action = {};
  action.sa_handler = ForwardStopSignal;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

// The one-use launch page; removed at most once, by whoever comes first:
// the first request that brings the token or the end of serving.
class LaunchPage {
 public:
  // Writes the page for `address` at `path`; empty when it could not.
  static std::string Write(const std::string& root, const std::string& path, std::string_view address) {
    store::MakeFolders(root);
    if (!store::WriteFileAtomic(path, server::LaunchPage(address), 0600)) return "";
    return path;
  }
  explicit LaunchPage(std::string path) : path_(std::move(path)) {}
  ~LaunchPage() { Remove(); }
  void Remove() {
    if (!path_.empty() && !removed_.exchange(true)) ::unlink(path_.c_str());
  }

 private:
  const std::string path_;
  std::atomic<bool> removed_{false};
};

}  // namespace

std::string LaunchPagePath(const std::string& root, int port) {
  return store::JoinPath(root, "open-editor-" + std::to_string(port) + ".html");
}

std::string Banner(std::string_view address) {
  return "\n  Corvane \u2192 " + std::string(address) + "\n  Ctrl-C to stop.\n\n";
}

void openBrowser(const std::string& target) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::string program = kOpener;
  std::string argument = target;
  char* argv[] = {program.data(), argument.data(), nullptr};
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
  server::Admission admission((*server)->host(), ctx.studio.session());
  const std::string address = admission.Address();
  std::cout << Banner(address) << std::flush;
  std::string launch_path;
  if (!ctx.flags.no_browser && HasDisplay()) {
    const std::string& root = ctx.studio.store().Root();
    launch_path = LaunchPage::Write(root, LaunchPagePath(root, (*server)->port()), address);
  }
  LaunchPage launch(launch_path);
  if (!launch_path.empty()) {
    std::thread([launch_path] {
      std::this_thread::sleep_for(kBrowserDelay);
      openBrowser(launch_path);
    }).detach();
  }
  std::atomic<bool> serving_ended{false};
  std::mutex end_mu;
  std::condition_variable ended;
  std::thread stopper([&stop_signals, &server, &serving_ended, &end_mu, &ended, launch_path] {
    int signal = 0;
    sigwait(&stop_signals, &signal);
    (*server)->Stop();
    // Only a signal from outside starts the grace; serving's own end also
    // wakes this thread, and then the process is ending anyway.
    if (serving_ended) return;
    ExitAfterGrace(kStopGrace, launch_path);
    // Stays until serving ends, to be joined, or until the grace ends the
    // process: a thread that had ended unjoined would be a leak at exit.
    std::unique_lock lock(end_mu);
    ended.wait(lock, [&serving_ended] { return serving_ended.load(); });
  });
  ForwardStopSignalsTo(stopper.native_handle());
  server::Handler handler(ctx.studio, std::move(admission), [&launch] { launch.Remove(); });
  Result<void> served = (*server)->Serve(handler);
  // Serving ended without a signal only on an error; wake the waiter so it
  // can be joined. Nothing is forwarded to it once it is gone.
  {
    std::lock_guard lock(end_mu);
    serving_ended = true;
  }
  ended.notify_all();
  g_stop_waiter.store(pthread_t{});
  pthread_kill(stopper.native_handle(), SIGTERM);
  stopper.join();
  return served;
}

}  // namespace corvane::cli
