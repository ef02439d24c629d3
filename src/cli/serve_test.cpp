// The browser mode through the real executable: banner, port choice and a
// clean stop on SIGTERM.
#include "cli/serve.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

extern char** environ;

namespace corvane::cli {
namespace {

std::string Slurp(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A running `corvane serve`, stopped with SIGTERM when the test is done.
class ServeProcess {
 public:
  explicit ServeProcess(std::vector<std::string> flags) {
    char dir_template[] = "/tmp/corvane-serve-XXXXXX";
    dir_ = mkdtemp(dir_template);
    std::vector<std::string> args = {CORVANE_BINARY, "serve", "-fixture",
                                     std::string(CORVANE_SOURCE_DIR) + "/examples/demo.plist"};
    args.insert(args.end(), flags.begin(), flags.end());
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::string home = "HOME=" + dir_;
    std::vector<char*> env = {home.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, (dir_ + "/out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, (dir_ + "/err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (posix_spawn(&pid_, CORVANE_BINARY, &actions, nullptr, argv.data(), env.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
  }
  ~ServeProcess() {
    if (pid_ > 0 && !stopped_) Stop();
    std::filesystem::remove_all(dir_);
  }

  // The banner's port, once printed (0 when it never appears).
  int WaitForPort() {
    const std::regex address("Corvane \u2192 http://127\\.0\\.0\\.1:([0-9]+)/");
    for (int i = 0; i < 100; ++i) {
      std::smatch m;
      std::string out = Out();
      if (std::regex_search(out, m, address)) return std::stoi(m[1]);
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return 0;
  }

  // Sends SIGTERM and returns the exit status (-1 when it did not exit).
  int Stop() {
    stopped_ = true;
    kill(pid_, SIGTERM);
    for (int i = 0; i < 100; ++i) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    return -1;
  }

  std::string Out() const { return Slurp(dir_ + "/out"); }

 private:
  std::string dir_;
  pid_t pid_ = -1;
  bool stopped_ = false;
};

// A listening socket on a free loopback port, to make that port taken.
struct TakenPort {
  int fd = -1;
  int port = 0;
  TakenPort() {
    fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), len) == 0 && listen(fd, 1) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0) {
      port = ntohs(addr.sin_port);
    }
  }
  ~TakenPort() { close(fd); }
};

TEST(ServeCommandTest, PrintsTheBannerAndStopsCleanlyOnSigterm) {
  ServeProcess serve({"-no-browser"});
  int port = serve.WaitForPort();
  ASSERT_GT(port, 0) << serve.Out();
  EXPECT_NE(serve.Out().find(Banner("http://127.0.0.1:" + std::to_string(port) + "/")), std::string::npos);
  EXPECT_EQ(serve.Stop(), 0);
}

TEST(ServeCommandTest, TakenPortMovesToAFreeOne) {
  TakenPort taken;
  ASSERT_GT(taken.port, 0);
  ServeProcess serve({"-port", std::to_string(taken.port), "-no-browser"});
  int port = serve.WaitForPort();
  EXPECT_GT(port, 0);
  EXPECT_NE(port, taken.port);
}

TEST(ServeCommandTest, BannerReadsAsOneAddress) {
  EXPECT_EQ(Banner("http://127.0.0.1:8080/"), "\n  Corvane \u2192 http://127.0.0.1:8080/\n  Ctrl-C to stop.\n\n");
}

}  // namespace
}  // namespace corvane::cli
