#include "corvadm/cmd/subscribe.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <iostream>

namespace corvadm::cmd {
namespace {

// What the signal handler, which may run on any thread and can reach nothing
// else, shares with the live StopSignals. Lock-free atomics, so that the
// handler may use them.
struct HandlerState {
  std::atomic<int> caught{0};    // the first stop signal, or 0
  std::atomic<int> wake_fd{-1};  // write end of the watcher's pipe, -1 when there is none
  std::atomic<int> running{0};   // handlers between their start and their last use of wake_fd
};
HandlerState handler;
static_assert(std::atomic<int>::is_always_lock_free);

// Async-signal-safe. The first stop signal is recorded and handed to the
// watcher (SA_RESETHAND gives that signal its default action again). Any
// later one, of either kind, ends the process at once: raised again with its
// default action, it is delivered as soon as this handler returns.
void OnStopSignal(int sig) {
  const int saved = errno;
  handler.running.fetch_add(1);
  int none = 0;
  if (!handler.caught.compare_exchange_strong(none, sig)) {
    handler.running.fetch_sub(1);
    ::signal(sig, SIG_DFL);
    ::raise(sig);
    errno = saved;
    return;
  }
  if (const int fd = handler.wake_fd.load(); fd >= 0) {
    const char byte = static_cast<char>(sig);
    ssize_t ignored = ::write(fd, &byte, 1);
    (void)ignored;
  }
  handler.running.fetch_sub(1);
  errno = saved;
}

// Ends the process by sig now, without touching the standard streams: their
// locks may be held by the thread whose write is stuck.
[[noreturn]] void EndNowBySignal(int sig) {
  ::signal(sig, SIG_DFL);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, sig);
  ::pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
  ::raise(sig);
  // Not reached: the default action of a stop signal ends the process.
  std::_Exit(128 + sig);
}

// Reads one byte from fd, waiting until `deadline` (none: for ever). -1 when
// the deadline passed first.
int ReadByte(int fd, const std::chrono::steady_clock::time_point* deadline) {
  for (;;) {
    int wait_ms = -1;
    if (deadline != nullptr) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(
          *deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return -1;
      wait_ms = static_cast<int>(left.count());
    }
    pollfd p = {fd, POLLIN, 0};
    if (::poll(&p, 1, wait_ms) <= 0) continue;  // EINTR, or the deadline: checked above
    unsigned char byte = 0;
    const ssize_t n = ::read(fd, &byte, 1);
    if (n == 1) return byte;
    if (n == 0) return 0;  // no writer left: as the destructor's wake-up
  }
}

}  // namespace

StopSignals::StopSignals(grpc::ClientContext* ctx) : ctx_(ctx) {
  // Non-blocking, so that the handler never waits on the pipe.
  if (::pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) {
    // Without the pipe the stop signals keep their default action, which
    // also ends the process promptly.
    wake_[0] = wake_[1] = -1;
    return;
  }
  handler.caught.store(0);
  handler.wake_fd.store(wake_[1]);
  watcher_ = std::thread([this] { Watch(); });
  struct sigaction on_stop {};
  on_stop.sa_handler = OnStopSignal;
  sigemptyset(&on_stop.sa_mask);
  // No SA_RESTART: a write that the signal interrupts on this thread gives
  // up at once instead of waiting for a reader.
  on_stop.sa_flags = SA_RESETHAND;
  for (size_t i = 0; i < std::size(kStopSignals); ++i) {
    // A stop signal that the caller chose to ignore stays ignored.
    installed_[i] = ::sigaction(kStopSignals[i], nullptr, &previous_[i]) == 0 &&
                    previous_[i].sa_handler != SIG_IGN &&
                    ::sigaction(kStopSignals[i], &on_stop, nullptr) == 0;
  }
}

StopSignals::~StopSignals() {
  if (wake_[1] < 0) return;
  for (size_t i = 0; i < std::size(kStopSignals); ++i) {
    if (installed_[i]) ::sigaction(kStopSignals[i], &previous_[i], nullptr);
  }
  // No handler may write to the pipe once it is closed: its descriptor
  // number may be reused by then. A handler that read wake_fd before it was
  // cleared is still counted in `running`; each one ends after a write that
  // never waits.
  handler.wake_fd.store(-1);
  while (handler.running.load() != 0) std::this_thread::yield();
  if (const int sig = caught()) {
    // The watcher, woken here should the handler have come too late to do
    // it, bounds the final flush.
    Wake(sig);
    EndBySignal(sig);
  }
  Wake(0);
  watcher_.join();
  ::close(wake_[0]);
  ::close(wake_[1]);
}

int StopSignals::caught() const { return handler.caught.load(); }

void StopSignals::Wake(int byte) {
  const char c = static_cast<char>(byte);
  ssize_t ignored = ::write(wake_[1], &c, 1);
  (void)ignored;
}

void StopSignals::Watch() {
  if (ReadByte(wake_[0], nullptr) <= 0) return;  // the destructor's wake-up
  const int sig = caught();
  ctx_->TryCancel();
  // The cancel wakes the reading thread, which then finishes the item being
  // printed and ends the process. A write that a stalled reader holds up is
  // not waited for beyond the grace.
  const auto deadline = std::chrono::steady_clock::now() + kStopGrace;
  for (;;) {
    const int byte = ReadByte(wake_[0], &deadline);
    if (byte == 0) return;
    if (byte < 0) EndNowBySignal(sig);
  }
}

void EndBySignal(int sig) {
  std::cout.flush();
  std::cerr.flush();
  std::fflush(nullptr);
  EndNowBySignal(sig);
}

}  // namespace corvadm::cmd
