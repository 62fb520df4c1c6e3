#include "exporter/worker_pool.h"

#include <thread>
#include <utility>

namespace sim {

WorkerPool::WorkerPool(Limits limits) : limits_(limits) {}

WorkerPool::~WorkerPool() { shutdown(); }

void WorkerPool::enqueue(std::function<void()> fn) {
  std::unique_lock<std::mutex> lock(mutex_);
  jobs_.push_back(std::move(fn));
  if (idle_ >= jobs_.size() || workers_ >= limits_.max) {
    work_.notify_one();
    return;
  }
  ++workers_;
  // Detached: a worker touches the pool only under the lock, and the last
  // thing it does there is to count itself out, which shutdown() waits for.
  std::thread([this] { Work(); }).detach();
}

void WorkerPool::shutdown() {
  std::unique_lock<std::mutex> lock(mutex_);
  stopping_ = true;
  work_.notify_all();
  ended_.wait(lock, [&] { return workers_ == 0; });
}

void WorkerPool::Work() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    ++idle_;
    const bool woken = work_.wait_for(lock, limits_.linger, [&] {
      return !jobs_.empty() || stopping_;
    });
    --idle_;
    if (jobs_.empty() && (stopping_ || (!woken && workers_ > limits_.core))) break;
    if (jobs_.empty()) continue;
    std::function<void()> job = std::move(jobs_.front());
    jobs_.pop_front();
    lock.unlock();
    job();
    lock.lock();
  }
  --workers_;
  ended_.notify_all();
}

}  // namespace sim
