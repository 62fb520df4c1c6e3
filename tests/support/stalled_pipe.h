// A named pipe that nobody reads: a program whose standard output is opened
// on path() is held up once the pipe is full, as it is behind a paused pager
// or a reader that has stopped reading.
//
//   StalledPipe pipe(dir);
//   start the program with its output on pipe.path() ...
//   ASSERT_TRUE(pipe.WaitForStalledWriter(pid, std::chrono::seconds(10)));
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

  // Polls, at most `bound`, until process `pid` has written, the pipe takes
  // no further byte (what the writer left free is filled up here) and the
  // writer's main thread sleeps, at two polls in a row: its next write, or
  // the one it is in, cannot finish.
  bool WaitForStalledWriter(pid_t pid, std::chrono::milliseconds bound) const;

 private:
  // Fills the pipe up; true when it is full.
  bool FillUp() const;

  std::string path_;
  int read_fd_ = -1;
  int fill_fd_ = -1;  // a writing end of our own, non-blocking
};

}  // namespace test_support
