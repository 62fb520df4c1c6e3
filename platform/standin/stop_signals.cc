#include "stop_signals.h"

#include <poll.h>
#include <pthread.h>
#include <sys/signalfd.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

namespace standin {
namespace {

timespec Now() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now;
}

// The deadline `ms` after `from`; saturates instead of overflowing.
timespec After(const timespec& from, uint64_t ms) {
  constexpr uint64_t kMaxSeconds = 1ull << 40;  // some 35,000 years
  const uint64_t seconds = ms / 1000;
  if (seconds >= kMaxSeconds) return timespec{static_cast<time_t>(kMaxSeconds), 0};
  timespec at{from.tv_sec + static_cast<time_t>(seconds),
              from.tv_nsec + static_cast<long>(ms % 1000) * 1000000L};
  // Carries into seconds: 1500 ms after {10 s, 700000000 ns} is {12 s, 200000000 ns}.
  if (at.tv_nsec >= 1000000000L) {
    at.tv_sec += 1;
    at.tv_nsec -= 1000000000L;
  }
  return at;
}

// What is left from now until `deadline`, never negative.
timespec Remaining(const timespec& deadline) {
  const timespec now = Now();
  timespec left{deadline.tv_sec - now.tv_sec, deadline.tv_nsec - now.tv_nsec};
  if (left.tv_nsec < 0) {
    left.tv_sec -= 1;
    left.tv_nsec += 1000000000L;
  }
  if (left.tv_sec < 0) return timespec{0, 0};
  return left;
}

}  // namespace

StopSignals::StopSignals() {
  sigemptyset(&stop_);
  sigaddset(&stop_, SIGTERM);
  sigaddset(&stop_, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stop_, &saved_);
  signal_fd_ = signalfd(-1, &stop_, SFD_CLOEXEC | SFD_NONBLOCK);
}

StopSignals::~StopSignals() {
  while (Pending()) {
  }
  if (signal_fd_ >= 0) close(signal_fd_);
  pthread_sigmask(SIG_SETMASK, &saved_, nullptr);
}

bool StopSignals::Wait(uint64_t timeout_ms) {
  // Fixed once, so waits restarted after EINTR do not extend the total time.
  const timespec deadline = After(Now(), timeout_ms);
  for (;;) {
    const timespec left = Remaining(deadline);
    if (sigtimedwait(&stop_, nullptr, &left) > 0) return true;
    if (errno != EINTR) return false;  // EAGAIN: the interval is over
  }
}

bool StopSignals::Pending() {
  const timespec zero{0, 0};
  return sigtimedwait(&stop_, nullptr, &zero) > 0;
}

bool StopSignals::WaitWritable(int fd) {
  // Without the signal descriptor, pending stop signals are looked for at
  // every tick.
  const int tick_ms = signal_fd_ >= 0 ? -1 : 100;
  for (;;) {
    if (Pending()) return false;
    pollfd fds[] = {{fd, POLLOUT, 0}, {signal_fd_, POLLIN, 0}};  // -1 is skipped
    const int ready = poll(fds, 2, tick_ms);
    if (ready < 0 && errno != EINTR) return true;  // let the write report it
    // Writable, or an error or hang-up that the write then reports; a stop
    // signal that came meanwhile goes first.
    if (fds[0].revents != 0 && fds[1].revents == 0) return true;
  }
}

}  // namespace standin
