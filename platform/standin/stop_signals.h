// How the sampling library ends a stream: SIGTERM and SIGINT are blocked
// while the stream runs and taken synchronously, between samples and while
// a line waits for its reader, so a stop request is never lost, output that
// nobody reads holds none up, and the caller needs no signal handler of its
// own.
#pragma once

#include <signal.h>

#include <cstdint>

namespace standin {

class StopSignals {
 public:
  StopSignals();   // blocks SIGTERM and SIGINT
  ~StopSignals();  // drops stop requests left pending, restores the mask
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;

  // Waits up to `timeout_ms` for SIGTERM or SIGINT. True when one came.
  bool Wait(uint64_t timeout_ms);

  // Waits until `fd` takes a write of up to PIPE_BUF bytes without waiting
  // for its reader. False when SIGTERM or SIGINT came first.
  bool WaitWritable(int fd);

 private:
  bool Pending();  // takes a stop signal that is already pending

  sigset_t stop_;
  sigset_t saved_;
  int signal_fd_ = -1;  // readable while a stop signal is pending; -1 when none could be made
};

}  // namespace standin
