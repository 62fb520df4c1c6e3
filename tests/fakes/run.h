// Runs a built program as a child process for end-to-end tests: arguments,
// an environment of exactly the given variables, an optional working folder
// and standard input; standard output, standard error and the exit status are
// captured, and a time bound kills a child that does not end.
//
//   fake::RunResult r = fake::Run(corvadm, {"show", "gpu"}, {.env = {"HOME=" + dir}});
//   EXPECT_EQ(r.exit_code, 0) << r.err;
//
// Child is the same with the waiting in the caller's hands, for programs that
// run until they are stopped (subscriptions, simulated peers).
#pragma once

#include <sys/types.h>

#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace fake {

struct RunOptions {
  std::vector<std::string> env = {};  // "NAME=value"; the child gets these and nothing else
  std::string dir = {};               // working folder; empty: the caller's
  std::string input = {};             // written to standard input, which is then closed
  // Standard output is captured, unless it is opened on out_file (for
  // writing, say "/dev/full") or is a pipe whose reader has gone.
  std::string out_file = {};
  bool out_reader_gone = false;
  std::chrono::milliseconds timeout{30000};
};

struct RunResult {
  int exit_code = -1;      // the exit status, or -1 when the child did not exit
  int signal = 0;          // the signal that ended the child, or 0
  bool timed_out = false;  // killed (SIGKILL) when the time bound passed
  std::string out, err;
  std::string error;       // the child could not be started
};

RunResult Run(const std::string& program, const std::vector<std::string>& args,
              const RunOptions& options = {});

class Child {
 public:
  // nullptr with *error set when the program cannot be started.
  static std::unique_ptr<Child> Start(const std::string& program,
                                      const std::vector<std::string>& args,
                                      const RunOptions& options, std::string* error);
  // Kills and reaps a child that is still running.
  ~Child();
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  pid_t pid() const { return pid_; }

  // Reads output until standard output holds `text` (true), or the child
  // closes its output, or `timeout` passes (false).
  bool WaitForOutput(std::string_view text, std::chrono::milliseconds timeout);
  // The output read so far.
  const std::string& out() const { return out_; }
  const std::string& err() const { return err_; }

  void Signal(int sig);
  // Waits for the child to end, at most `timeout`; then kills it.
  RunResult Wait(std::chrono::milliseconds timeout);

 private:
  Child() = default;
  // Moves input and output until the child's streams close or `deadline`
  // passes, or stop() holds. False when the deadline passed.
  template <class Stop>
  bool Pump(std::chrono::steady_clock::time_point deadline, Stop stop);

  pid_t pid_ = -1;
  int in_ = -1, out_fd_ = -1, err_fd_ = -1;
  std::string input_;
  size_t written_ = 0;
  std::string out_, err_;
  bool reaped_ = false;
  int status_ = 0;  // waitpid's status once reaped
};

}  // namespace fake
