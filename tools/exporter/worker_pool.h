// The exporter's request workers. Each connection holds a worker from its
// first byte to its close (the server reads and answers it on that thread),
// so a fixed pool is emptied by clients that connect and then send nothing or
// trickle their headers. This pool keeps a core of workers and starts more
// while every worker is busy, up to a bound; workers beyond the core end
// after a spell without work.
#pragma once

#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>

namespace sim {

class WorkerPool : public httplib::TaskQueue {
 public:
  struct Limits {
    size_t core;     // workers that never end before shutdown
    size_t max;      // workers at most; further jobs wait for a free one
    std::chrono::milliseconds linger;  // idle time after which a worker beyond the core ends
  };
  explicit WorkerPool(Limits limits);
  ~WorkerPool() override;
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  void enqueue(std::function<void()> fn) override;
  // Runs the queued jobs, then waits for every worker to end.
  void shutdown() override;

 private:
  void Work();

  const Limits limits_;
  std::mutex mutex_;
  std::condition_variable work_;   // a job was queued, or shutdown
  std::condition_variable ended_;  // a worker ended
  std::deque<std::function<void()>> jobs_;
  size_t workers_ = 0;
  size_t idle_ = 0;
  bool stopping_ = false;
};

}  // namespace sim
