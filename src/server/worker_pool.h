// The local server's workers: a pool that starts a thread only when a job
// arrives and every thread is busy, up to a maximum, and keeps the threads
// until shutdown.
//
// Each connection holds one worker for its whole life, and most of those
// workers only wait on a socket, so the maximum is as large as the number
// of connections the server holds: held connections must not leave real
// requests waiting. Starting threads on
// demand keeps a server that sees a few requests (every test's) cheap.
//
// Thread-safe. Jobs queue when every worker is busy and the maximum is
// reached, and run in arrival order.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace corvane::server {

class WorkerPool {
 public:
  explicit WorkerPool(size_t max_threads);
  ~WorkerPool();  // Shutdown, if it was not called
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  void Enqueue(std::function<void()> job);
  // Runs every queued job, then joins the threads. Enqueue must not be
  // called after this.
  void Shutdown();

  // Threads started so far.
  size_t threads() const;

 private:
  void Work();

  const size_t max_threads_;
  // Guarded by mu_.
  mutable std::mutex mu_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> jobs_;
  std::vector<std::thread> threads_;
  size_t idle_ = 0;
  bool stopping_ = false;
};

}  // namespace corvane::server
