#include "server/worker_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace corvane::server {
namespace {

// Jobs that block until released, so a test controls how many are busy.
class Gate {
 public:
  void Wait() {
    std::unique_lock lock(mu_);
    ++waiting_;
    changed_.notify_all();
    changed_.wait(lock, [this] { return open_; });
  }
  // Waits (bounded) until `n` jobs are blocked here.
  bool Holding(int n) {
    std::unique_lock lock(mu_);
    return changed_.wait_for(lock, std::chrono::seconds(10), [&] { return waiting_ >= n; });
  }
  void Open() {
    std::lock_guard lock(mu_);
    open_ = true;
    changed_.notify_all();
  }

 private:
  std::mutex mu_;
  std::condition_variable changed_;
  int waiting_ = 0;
  bool open_ = false;
};

TEST(WorkerPoolTest, BusyJobsGetThreadsUpToTheMaximumAndTheRestWait) {
  WorkerPool pool(4);
  EXPECT_EQ(pool.threads(), 0u) << "no thread before a job";
  Gate gate;
  std::atomic<int> done{0};
  for (int i = 0; i < 6; ++i)
    pool.Enqueue([&] {
      gate.Wait();
      ++done;
    });
  ASSERT_TRUE(gate.Holding(4));
  EXPECT_EQ(pool.threads(), 4u);
  gate.Open();
  pool.Shutdown();  // runs what is still queued before it returns
  EXPECT_EQ(done, 6);
}

}  // namespace
}  // namespace corvane::server
