#include "server/worker_pool.h"

#include <system_error>
#include <utility>

namespace corvane::server {

WorkerPool::WorkerPool(size_t max_threads) : max_threads_(max_threads == 0 ? 1 : max_threads) {}

WorkerPool::~WorkerPool() { Shutdown(); }

void WorkerPool::Enqueue(std::function<void()> job) {
  std::unique_lock lock(mu_);
  jobs_.push_back(std::move(job));
  // A job waiting already has a claim on an idle worker, so only jobs
  // beyond the idle count need a new thread.
  if (jobs_.size() > idle_ && threads_.size() < max_threads_) {
    try {
      threads_.emplace_back([this] { Work(); });
      ++idle_;  // counted from now, so the next job does not start another
    } catch (const std::system_error&) {
      // Out of threads: the job waits for a running worker. With none at
      // all, nothing could ever run it, so run it here.
      if (threads_.empty()) {
        std::function<void()> only = std::move(jobs_.back());
        jobs_.pop_back();
        lock.unlock();
        only();
        return;
      }
    }
  }
  lock.unlock();
  wake_.notify_one();
}

void WorkerPool::Work() {
  std::unique_lock lock(mu_);
  for (;;) {
    wake_.wait(lock, [this] { return !jobs_.empty() || stopping_; });
    if (jobs_.empty()) return;  // stopping, and nothing left to run
    --idle_;
    std::function<void()> job = std::move(jobs_.front());
    jobs_.pop_front();
    lock.unlock();
    job();
    lock.lock();
    ++idle_;
  }
}

void WorkerPool::Shutdown() {
  std::vector<std::thread> threads;
  {
    std::lock_guard lock(mu_);
    stopping_ = true;
    threads.swap(threads_);
  }
  wake_.notify_all();
  for (std::thread& t : threads) t.join();
}

size_t WorkerPool::threads() const {
  std::lock_guard lock(mu_);
  return threads_.size();
}

}  // namespace corvane::server
