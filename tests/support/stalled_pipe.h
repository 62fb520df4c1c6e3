// A named pipe that nobody reads: a program whose standard output is opened
// on path() sits in its write once the pipe is full, as it does behind a
// paused pager or a reader that has stopped reading.
//
//   StalledPipe pipe(dir);
//   start the program with its output on pipe.path() ...
//   ASSERT_TRUE(pipe.WaitForBlockedWriter(pid, std::chrono::seconds(10)));
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>

namespace test_support {

class StalledPipe {
 public:
  // Makes the pipe `name` in `dir` and holds its reading end open (so that a
  // writer can open it), but never reads. The pipe holds one page, so that
  // little output fills it. Throws std::system_error when that fails.
  StalledPipe(const std::string& dir, const std::string& name = "stalled");
  ~StalledPipe();
  StalledPipe(const StalledPipe&) = delete;
  StalledPipe& operator=(const StalledPipe&) = delete;

  const std::string& path() const { return path_; }

  // Polls, at most `bound`, until the main thread of process `pid` sits in a
  // write to its standard output that the full pipe holds up.
  bool WaitForBlockedWriter(pid_t pid, std::chrono::milliseconds bound) const;

 private:
  std::string path_;
  int read_fd_ = -1;
};

}  // namespace test_support
