#include "corvadm/cmd/subscribe.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <iostream>

namespace corvadm::cmd {
namespace {

// The write end of the live StopSignals' pipe, for the signal handler, which
// may run on any thread and can reach nothing else. One StopSignals lives at
// a time.
volatile sig_atomic_t wakeFd = -1;

// Async-signal-safe: hands the signal to the watcher.
void OnStopSignal(int sig) {
  int saved = errno;
  if (wakeFd >= 0) {
    char byte = static_cast<char>(sig);
    ssize_t ignored = ::write(wakeFd, &byte, 1);
    (void)ignored;
  }
  errno = saved;
}

}  // namespace

StopSignals::StopSignals(grpc::ClientContext* ctx) : ctx_(ctx) {
  if (::pipe2(wake_, O_CLOEXEC) != 0) {
    // Without the pipe the stop signals keep their default action, which
    // also ends the process promptly.
    wake_[0] = wake_[1] = -1;
    return;
  }
  wakeFd = wake_[1];
  watcher_ = std::thread([this] { Watch(); });
  struct sigaction on_stop {};
  on_stop.sa_handler = OnStopSignal;
  sigemptyset(&on_stop.sa_mask);
  // A second stop signal gets the default action: a way out should the
  // cancelled call not come back.
  on_stop.sa_flags = SA_RESETHAND | SA_RESTART;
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
  wakeFd = -1;
  char byte = 0;
  ssize_t ignored = ::write(wake_[1], &byte, 1);
  (void)ignored;
  watcher_.join();
  ::close(wake_[0]);
  ::close(wake_[1]);
}

int StopSignals::caught() const { return caught_.load(); }

void StopSignals::Watch() {
  for (;;) {
    char byte = 0;
    ssize_t n = ::read(wake_[0], &byte, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0 || byte == 0) return;  // the destructor's wake-up
    // Recorded before the cancel, so that the reader that the cancel wakes
    // sees it.
    caught_.store(static_cast<unsigned char>(byte));
    ctx_->TryCancel();
    return;
  }
}

void EndBySignal(int sig) {
  std::cout.flush();
  std::cerr.flush();
  std::fflush(nullptr);
  ::signal(sig, SIG_DFL);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, sig);
  ::pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
  ::raise(sig);
  // Not reached: the default action of a stop signal ends the process.
  std::_Exit(128 + sig);
}

}  // namespace corvadm::cmd
