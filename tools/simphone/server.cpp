/*
 * Opens the listening sockets and gives each accepted connection a detached thread. ListenUnix and
 * ListenTCP prepare an address and share BindAndListen, which hands back the descriptor or closes
 * it on failure. Run polls those descriptors in short slices so that it can notice a stop request
 * between them. After a stop it closes the listeners and waits a limited time for a shared count
 * of open connections to reach zero.
 */
#include "simphone/server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "simphone/wire.h"

namespace corvane::simphone {

namespace {

constexpr int kBacklog = 64;
// Bounds how long an idle Run takes to notice a stop.
constexpr int kPollSliceMs = 100;
// How long open connections get to wind down after a stop.
constexpr auto kDrainTime = std::chrono::seconds(2);

// Reads errno, so it must be called before anything else can change it.
Error SystemError(const std::string& what) { return Error(what + ": " + std::strerror(errno)); }

Result<int> BindAndListen(int fd, const sockaddr* addr, socklen_t len, const std::string& what) {
  if (bind(fd, addr, len) != 0 || listen(fd, kBacklog) != 0) {
    // The message is built before close, which may overwrite errno.
    Error e = SystemError(what);
    close(fd);
    return e;
  }
  return fd;
}

}  // namespace

Result<int> ListenUnix(const std::string& path) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // The path must be shorter than the field so that the zeroed address keeps a terminating NUL.
  if (path.empty() || path.size() >= sizeof addr.sun_path) return Error("socket path too long: " + path);
  std::memcpy(addr.sun_path, path.data(), path.size());
  struct stat st{};
  // lstat looks at the entry itself, so a symbolic link is refused and not followed.
  if (lstat(path.c_str(), &st) == 0) {
    if (!S_ISSOCK(st.st_mode)) return Error("not a socket, left alone: " + path);
    // bind fails on a path that already exists, so the old socket file has to go first.
    unlink(path.c_str());
  }
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return SystemError("socket");
  return BindAndListen(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr, "listen on " + path);
}

Result<int> ListenTCP(uint32_t address, int port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return SystemError("socket");
  int one = 1;
  // Lets a restarted server bind while old connections on the port are still in TIME_WAIT.
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(address);
  char text[INET_ADDRSTRLEN] = {};
  inet_ntop(AF_INET, &addr.sin_addr, text, sizeof text);
  std::string what = "listen on ";
  what.append(text).append(":").append(std::to_string(port));
  return BindAndListen(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr, what);
}

void Run(const std::vector<Listener>& listeners) {
  // Static: a connection thread that outlives the drain still counts down
  // on it after Run returns.
  static std::atomic<int> open_connections{0};
  std::vector<pollfd> polls;
  // Same order as `listeners`, so index i below names both the descriptor and its `serve`.
  for (const Listener& l : listeners) polls.push_back({l.fd, POLLIN, 0});
  while (!Stopping()) {
    int n = poll(polls.data(), polls.size(), kPollSliceMs);
    // Covers a timeout as well as an interrupted or failed poll; the loop then checks for a stop
    // again.
    if (n <= 0) continue;
    for (size_t i = 0; i < polls.size(); ++i) {
      if ((polls[i].revents & POLLIN) == 0) continue;
      int conn = accept4(polls[i].fd, nullptr, nullptr, SOCK_CLOEXEC);
      if (conn < 0) continue;
      // Counted before the thread starts, so the drain cannot miss a connection whose thread has
      // not run yet.
      ++open_connections;
      std::thread([conn, &serve = listeners[i].serve] {
        serve(conn);
        close(conn);
        --open_connections;
      }).detach();
    }
  }
  // Closed before the drain, so no new clients connect while it waits.
  for (const Listener& l : listeners) close(l.fd);
  auto deadline = std::chrono::steady_clock::now() + kDrainTime;
  while (open_connections.load() > 0 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

}  // namespace corvane::simphone
