/*
 * Forks a program with its output on two pipes and drives it from the parent under a deadline. The
 * constructor starts the child and keeps the read ends and a pidfd. Pump does the reading: it
 * appends to out_ and err_ and sets a pipe that has ended to -1, and WaitForOut and Finish loop
 * over it until their own condition holds. Finish then waits on the pidfd, reaps the child and
 * turns the wait status into an Outcome. The flag reaped_ tells Signal and the destructor whether
 * the pid still belongs to this child.
 */
#include "child.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace e2e {
namespace {

[[noreturn]] void Fail(const char* what) {
  throw std::system_error(errno, std::generic_category(), what);
}

// The pointers borrow from `texts`, which must outlive the result unchanged. The closing null is
// how execve finds the end; an empty list gives just that null.
std::vector<char*> CStrings(const std::vector<std::string>& texts) {
  std::vector<char*> out;
  for (const std::string& t : texts) out.push_back(const_cast<char*>(t.c_str()));
  out.push_back(nullptr);
  return out;
}

// In the forked child: only async-signal-safe calls until exec.
[[noreturn]] void Exec(char* const* argv, char* const* envp, const char* cwd, int out_fd,
                       int err_fd) {
  // The copies dup2 makes do not carry close-on-exec, so they survive execve while the original
  // descriptors close by themselves.
  const int null_fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (null_fd < 0 || ::dup2(null_fd, 0) < 0 || ::dup2(out_fd, 1) < 0 || ::dup2(err_fd, 2) < 0 ||
      ::chdir(cwd) < 0)
    ::_exit(126);
  // Ignored signals and the blocked mask both outlast execve, so without these resets the program
  // would inherit the test runner's.
  for (const int sig : {SIGINT, SIGTERM, SIGPIPE}) ::signal(sig, SIG_DFL);
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  ::execve(argv[0], argv, envp);
  ::_exit(127);
}

// Milliseconds from now until `deadline`, rounded up, never negative.
int MillisLeft(std::chrono::steady_clock::time_point deadline) {
  // Rounding down would turn the last 0.4 ms into 0, which Pump takes as a passed deadline.
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(
      deadline - std::chrono::steady_clock::now());
  return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

}  // namespace

Child::Child(const std::vector<std::string>& argv, const std::vector<std::string>& env,
             const std::string& cwd) {
  int out[2], err[2];
  if (::pipe2(out, O_CLOEXEC) < 0) Fail("pipe2");
  if (::pipe2(err, O_CLOEXEC) < 0) Fail("pipe2");
  // Built before the fork, because allocating memory is not async-signal-safe.
  std::vector<char*> c_argv = CStrings(argv);
  std::vector<char*> c_env = CStrings(env);
  pid_ = ::fork();
  if (pid_ < 0) Fail("fork");
  // Exec never returns, so only the parent goes on. It must drop its write ends, or the pipes
  // would never report their end.
  if (pid_ == 0) Exec(c_argv.data(), c_env.data(), cwd.c_str(), out[1], err[1]);
  ::close(out[1]);
  ::close(err[1]);
  out_fd_ = out[0];
  err_fd_ = err[0];
  // Through syscall(): glibc 2.36 declares pidfd_open without C linkage.
  pidfd_ = static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0));
  if (pidfd_ < 0) Fail("pidfd_open");
}

Child::~Child() {
  if (!reaped_) {
    ::kill(pid_, SIGKILL);
    Reap();
  }
  for (const int fd : {out_fd_, err_fd_, pidfd_})
    if (fd >= 0) ::close(fd);
}

void Child::Signal(int sig) {
  // A reaped pid may already belong to another process.
  if (!reaped_) ::kill(pid_, sig);
}

void Child::Reap() {
  // This wait has no bound, so callers first see the child exit or send it SIGKILL.
  while (::waitpid(pid_, &wait_status_, 0) < 0 && errno == EINTR) {
  }
  reaped_ = true;
}

bool Child::Pump(Deadline deadline) {
  const int left = MillisLeft(deadline);
  if (left == 0) return false;
  pollfd fds[] = {{out_fd_, POLLIN, 0}, {err_fd_, POLLIN, 0}};  // closed ones are -1: skipped
  // After a timeout or an interruption nothing is marked ready, so the loop reads nothing and the
  // next call checks the time again.
  if (::poll(fds, 2, left) < 0 && errno != EINTR) Fail("poll");
  int* pipes[] = {&out_fd_, &err_fd_};
  std::string* sinks[] = {&out_, &err_};
  for (int i = 0; i < 2; ++i) {
    // POLLHUP can come without POLLIN once the writer is gone; the read then returns 0 and the
    // pipe is closed.
    if (*pipes[i] < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
    char buf[4096];
    const ssize_t n = ::read(*pipes[i], buf, sizeof buf);
    if (n > 0) {
      sinks[i]->append(buf, static_cast<size_t>(n));
    } else if (n == 0 || errno != EINTR) {
      ::close(*pipes[i]);
      *pipes[i] = -1;
    }
  }
  return true;
}

bool Child::WaitForOut(const std::function<bool(const std::string&)>& done,
                       std::chrono::milliseconds bound) {
  const Deadline deadline = std::chrono::steady_clock::now() + bound;
  while (!done(out_)) {
    if (out_fd_ < 0 || !Pump(deadline)) return false;
  }
  return true;
}

Outcome Child::Finish(std::chrono::milliseconds bound) {
  const Deadline deadline = std::chrono::steady_clock::now() + bound;
  // Both pipes are drained together, so a child that fills one cannot block while the parent waits
  // on the other.
  bool ended = true;
  while (ended && (out_fd_ >= 0 || err_fd_ >= 0)) ended = Pump(deadline);
  if (ended) {
    // The output is closed; the pidfd turns readable once the child has exited.
    pollfd fd = {pidfd_, POLLIN, 0};
    ended = ::poll(&fd, 1, MillisLeft(deadline)) == 1;
  }
  if (!ended) ::kill(pid_, SIGKILL);
  Reap();
  Outcome outcome;
  // A child may exit just before the late SIGKILL reaches it; `ended` still reports it as not
  // exited.
  outcome.exited = ended && WIFEXITED(wait_status_);
  outcome.status = outcome.exited ? WEXITSTATUS(wait_status_) : -1;
  outcome.out = out_;
  outcome.err = err_;
  return outcome;
}

Outcome Run(const std::vector<std::string>& argv, const std::vector<std::string>& env,
            const std::string& cwd, std::chrono::milliseconds bound) {
  return Child(argv, env, cwd).Finish(bound);
}

}  // namespace e2e
