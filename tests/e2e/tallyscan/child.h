// A program run as a child process with its own environment and working
// directory, its standard output and error captured. Every wait is bounded.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace e2e {

struct Outcome {
  bool exited = false;  // ended by exit(), not by a signal or the time bound
  int status = -1;      // exit status when `exited`
  std::string out;
  std::string err;
};

class Child {
 public:
  // Starts `argv[0]` with exactly `env` ("NAME=value" entries) in `cwd`,
  // standard input from /dev/null and default signal handling.
  Child(const std::vector<std::string>& argv, const std::vector<std::string>& env,
        const std::string& cwd);
  ~Child();  // kills and reaps a child that is still running
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  // Reads output until `done(out)` holds; false when `bound` passes first
  // or the output ends without it.
  bool WaitForOut(const std::function<bool(const std::string&)>& done,
                  std::chrono::milliseconds bound);

  void Signal(int sig);

  // Reads all output and reaps the child. A child still running after
  // `bound` is killed and reported as not exited.
  Outcome Finish(std::chrono::milliseconds bound);

 private:
  using Deadline = std::chrono::steady_clock::time_point;
  // Waits for output or the child's end until `deadline`, reads what came.
  // False when the deadline passed.
  bool Pump(Deadline deadline);
  void Reap();

  pid_t pid_ = -1;
  int pidfd_ = -1;
  int out_fd_ = -1;
  int err_fd_ = -1;
  bool reaped_ = false;
  int wait_status_ = 0;
  std::string out_;
  std::string err_;
};

// Runs a child to its end: Child(...).Finish(bound).
Outcome Run(const std::vector<std::string>& argv, const std::vector<std::string>& env,
            const std::string& cwd, std::chrono::milliseconds bound = std::chrono::seconds(20));

}  // namespace e2e
