// Test helper: a simulated iPhone started for one test.
//
// Starts corvane-simphone on a unix socket in a fresh temporary folder,
// with that folder's "profile" directory as its phone profile (files given
// to the constructor are written there first; without phone.json the
// simulator generates a phone). It waits, bounded, for the ready line and
// points USBMUXD_SOCKET_ADDRESS at the socket (through
// NormaliseSocketAddress). The destructor stops the process by its pid,
// waits for it and removes the folder.
//
// USBMUXD_SOCKET_ADDRESS is process-wide, so one SimPhone at a time. All
// of them listen on the process's one socket path: the device library
// handles successive daemons on different paths too (checked), but a fixed
// path lets tests that stand in their own daemon use the same address.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "device/usbmux.h"

extern char** environ;

namespace corvane::device::testing {

class SimPhone {
 public:
  // `files`: profile-relative path to contents, e.g. {"phone.json", "..."}.
  explicit SimPhone(std::vector<std::string> args,
                    const std::map<std::string, std::string>& files = {}) {
    if (TempDir().empty()) {
      failure_ = "could not make a temporary folder";
      return;
    }
    dir_ = TempDir() + "/run";
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(profile());
    for (const auto& [path, contents] : files) {
      std::filesystem::path p = profile() + "/" + path;
      std::filesystem::create_directories(p.parent_path());
      std::ofstream(p, std::ios::binary) << contents;
    }
    std::filesystem::remove(Socket());
    args.insert(args.begin(), {CORVANE_SIMPHONE, "-socket", Socket(), "-profile", profile()});
    Start(args);
  }
  ~SimPhone() { Stop(); }
  SimPhone(const SimPhone&) = delete;
  SimPhone& operator=(const SimPhone&) = delete;

  // Empty when the simulator is ready; otherwise why it is not.
  const std::string& failure() const { return failure_; }
  std::string profile() const { return dir_ + "/profile"; }
  // What the simulator itself prints of the layout its profile keeps
  // (-keep-writes puts every write there): the phone's own word, for
  // checking that a layout came back exactly.
  std::string DumpLayout() const {
    std::string command = std::string(CORVANE_SIMPHONE) + " -dump-layout -profile '" + profile() + "'";
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
      char buf[4096];
      for (size_t n; (n = fread(buf, 1, sizeof buf, pipe)) > 0;) out.append(buf, n);
      pclose(pipe);
    }
    return out;
  }
  std::string stderr_text() const {
    std::ifstream in(dir_ + "/stderr");
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  // The one socket path of this test process (short enough for sun_path).
  static std::string Socket() { return TempDir() + "/mux"; }

 private:
  // Made on first use and removed when the process ends; empty when it
  // cannot be made.
  static std::string TempDir() {
    struct Dir {
      std::string path;
      Dir() {
        char tmpl[] = "/tmp/corvane-sim-XXXXXX";
        if (mkdtemp(tmpl) != nullptr) path = tmpl;
      }
      ~Dir() {
        std::error_code ignored;
        if (!path.empty()) std::filesystem::remove_all(path, ignored);
      }
    };
    static const Dir dir;
    return dir.path;
  }

  void Start(std::vector<std::string>& args) {
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) {
      failure_ = "pipe failed";
      return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    std::string err = dir_ + "/stderr";
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    int spawned = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    if (spawned != 0) {
      pid_ = -1;
      close(out[0]);
      failure_ = "could not start " + args[0];
      return;
    }
    std::string line = ReadLine(out[0], std::chrono::seconds(10));
    close(out[0]);
    std::string want = "corvane-simphone ready on UNIX:" + Socket();
    if (line != want) {
      failure_ = "no ready line (got \"" + line + "\"): " + stderr_text();
      return;
    }
    // Given as a bare path, as a user may, so the rewrite is exercised too.
    setenv("USBMUXD_SOCKET_ADDRESS", Socket().c_str(), 1);
    NormaliseSocketAddress();
  }

  // The first line on `fd`, waiting at most `limit` in all.
  static std::string ReadLine(int fd, std::chrono::milliseconds limit) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    std::string line;
    while (line.find('\n') == std::string::npos) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) break;
      pollfd p{fd, POLLIN, 0};
      if (poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
      char buf[256];
      ssize_t n = read(fd, buf, sizeof buf);
      if (n <= 0) break;
      line.append(buf, static_cast<size_t>(n));
    }
    return line.substr(0, line.find('\n'));
  }

  void Stop() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      int status = 0;
      for (int i = 0; i < 200 && waitpid(pid_, &status, WNOHANG) == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      if (waitpid(pid_, &status, WNOHANG) == 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, &status, 0);
      }
    }
    if (!dir_.empty()) std::filesystem::remove_all(dir_);
  }

  std::string dir_;
  pid_t pid_ = -1;
  std::string failure_;
};

}  // namespace corvane::device::testing
