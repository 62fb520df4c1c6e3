// How the sampling library ends a stream: SIGTERM and SIGINT are blocked
// while the stream runs and taken synchronously between samples, so a stop
// request is never lost and the caller needs no signal handler of its own.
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

 private:
  sigset_t stop_;
  sigset_t saved_;
};

}  // namespace standin
