// The browser mode through the real executable: banner, port choice, the
// launch page that opens the browser, and a clean stop on SIGTERM.
#include "cli/serve.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <regex>
#include <sstream>
#include <thread>

#include "server/test_http.h"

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
// With `opener`, a display is claimed and the system's opener is a script
// that records its arguments, the mode and the content of the file it was
// given (in "opener-args", "opener-mode" and "opener-page").
class ServeProcess {
 public:
  // `prefs`, when not empty, is the data folder's prefs.json at start.
  explicit ServeProcess(std::vector<std::string> flags, bool opener = false, const std::string& prefs = "") {
    char dir_template[] = "/tmp/corvane-serve-XXXXXX";
    dir_ = mkdtemp(dir_template);
    if (opener) WriteOpener();
    if (!prefs.empty()) {
      std::filesystem::create_directories(dir_ + "/.corvane");
      std::ofstream(dir_ + "/.corvane/prefs.json") << prefs;
    }
    std::vector<std::string> args = {CORVANE_BINARY, "serve", "-fixture",
                                     std::string(CORVANE_SOURCE_DIR) + "/examples/demo.plist"};
    args.insert(args.end(), flags.begin(), flags.end());
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::string home = "HOME=" + dir_;
    std::string path = "PATH=" + dir_ + "/bin:/usr/bin:/bin";
    std::string display = "DISPLAY=:99";
    std::vector<char*> env = {home.data(), path.data()};
    if (opener) env.push_back(display.data());
    env.push_back(nullptr);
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

  // The banner's port, once printed (0 when it never appears); the address
  // it printed goes to `address`.
  int WaitForPort(std::string* address = nullptr) {
    const std::regex printed("Corvane \u2192 (http://127\\.0\\.0\\.1:([0-9]+)/#token=[0-9a-f]{64})\n");
    for (int i = 0; i < 100; ++i) {
      std::smatch m;
      std::string out = Out();
      if (std::regex_search(out, m, printed)) {
        if (address != nullptr) *address = m[1];
        return std::stoi(m[2]);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return 0;
  }

  // What the opener recorded in `name`, once it has run ("" if it never did).
  std::string WaitForOpener(const std::string& name) {
    for (int i = 0; i < 100; ++i) {
      if (std::filesystem::exists(dir_ + "/opener-done")) return Slurp(dir_ + "/" + name);
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return "";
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
  const std::string& home() const { return dir_; }

 private:
  void WriteOpener() {
    std::filesystem::create_directories(dir_ + "/bin");
    std::string script = dir_ + "/bin/xdg-open";
    std::string text = "#!/bin/sh\nd=" + dir_ + "\n";
    text += "printf '%s\\n' \"$@\" > \"$d/opener-args\"\n";
    text += "stat -c %a \"$1\" > \"$d/opener-mode\"\n";
    text += "cat \"$1\" > \"$d/opener-page\"\n";
    text += "touch \"$d/opener-done\"\n";
    std::ofstream(script) << text;
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
  }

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
  std::string address;
  int port = serve.WaitForPort(&address);
  ASSERT_GT(port, 0) << serve.Out();
  EXPECT_TRUE(address.starts_with("http://127.0.0.1:" + std::to_string(port) + "/#token=")) << address;
  EXPECT_NE(serve.Out().find(Banner(address)), std::string::npos);
  EXPECT_EQ(serve.Stop(), 0);
}

// The browser is opened on a file only the user can read, never on the
// address, which any user could read in the opener's command line; the
// file goes once the secret has been used, or when serving ends.
TEST(ServeCommandTest, TheBrowserOpensALaunchPageAndNeverSeesTheSecret) {
  for (bool used : {true, false}) {
    ServeProcess serve({}, /*opener=*/true);
    std::string address;
    int port = serve.WaitForPort(&address);
    ASSERT_GT(port, 0) << serve.Out();
    const std::string secret = address.substr(address.find("token=") + 6);
    const std::string launch = LaunchPagePath(serve.home() + "/.corvane", port);

    std::string args = serve.WaitForOpener("opener-args");
    EXPECT_EQ(args, launch + "\n") << used;
    EXPECT_EQ(args.find(secret), std::string::npos) << used;
    EXPECT_EQ(serve.WaitForOpener("opener-mode"), "600\n") << used;
    std::string page = serve.WaitForOpener("opener-page");
    EXPECT_NE(page.find("url=" + address + "\""), std::string::npos) << page;
    EXPECT_TRUE(std::filesystem::exists(launch)) << used;

    if (used) {
      std::string host = "127.0.0.1:" + std::to_string(port);
      // The page alone, which anyone may load, does not use it up.
      server::testing::Exchange(port, server::testing::RequestBytes("GET", "/", {{"Host", host}}));
      EXPECT_TRUE(std::filesystem::exists(launch));
      server::testing::RawReply admitted = server::testing::Exchange(
          port, server::testing::RequestBytes("GET", "/api/status",
                                              {{"Host", host}, {"X-Corvane-Session", secret}}));
      EXPECT_EQ(admitted.status, 200);
      EXPECT_FALSE(std::filesystem::exists(launch)) << "removed once the secret was used";
    }
    EXPECT_EQ(serve.Stop(), 0);
    EXPECT_FALSE(std::filesystem::exists(launch)) << used;
  }
}

// A request that waits on a planner which never answers must not keep the
// process from ending: SIGTERM stops it after a short grace, well before
// the planner's own time-out.
TEST(ServeCommandTest, SigtermEndsTheProcessWhileARequestWaitsOnASleepingPlanner) {
  TakenPort sleeping;  // accepts connections into its backlog, never answers
  ASSERT_GT(sleeping.port, 0);
  const std::string prefs =
      R"({"onboarded": true, "services": {"planner": "service", "planner_url": "http://127.0.0.1:)" +
      std::to_string(sleeping.port) + R"("}})";
  ServeProcess serve({"-no-browser"}, /*opener=*/false, prefs);
  std::string address;
  int port = serve.WaitForPort(&address);
  ASSERT_GT(port, 0) << serve.Out();
  const std::string token = address.substr(address.find("token=") + 6);
  server::testing::RawConnection waiting(port);
  waiting.Send(server::testing::RequestBytes("POST", "/api/ai/plan",
                                             {{"Host", "127.0.0.1:" + std::to_string(port)},
                                              {"X-Corvane-Session", token},
                                              {"Content-Type", "application/json"}},
                                             R"({"prompt": "games together", "scope": "all"})"));
  // Long enough for the request to reach the planner; the planner's own
  // time-out is far longer than Stop's five seconds.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  auto asked = std::chrono::steady_clock::now();
  EXPECT_EQ(serve.Stop(), 0) << "still running five seconds after SIGTERM";
  auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - asked);
  std::cout << "[          ] SIGTERM to exit: " << took.count() << " ms\n";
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
