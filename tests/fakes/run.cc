/*
 * Starts a program with posix_spawn, its three standard streams tied to pipes, and moves data
 * through them without blocking until the child ends or a deadline passes. Pump is the shared
 * engine: WaitForOutput runs it until some text appears, Wait until the streams close, and both
 * add to the same output buffers, so Wait's result includes what was read earlier. The reaped_
 * flag guards the pid: once waitpid has collected the child, its number may belong to another
 * process and must not be signalled. Run is Start followed by Wait.
 */
#include "fakes/run.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

namespace fake {

namespace {

using Clock = std::chrono::steady_clock;

int RemainingMs(Clock::time_point deadline) {
  // Rounds down to whole milliseconds and never goes below 0, as a negative timeout would make
  // poll wait without end.
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return left.count() < 0 ? 0 : static_cast<int>(left.count());
}

void CloseFd(int* fd) {
  if (*fd >= 0) close(*fd);
  *fd = -1;
}

// Appends what is readable; closes the descriptor at the end of the stream.
void Drain(int* fd, std::string* into) {
  char buf[65536];
  for (;;) {
    ssize_t n = read(*fd, buf, sizeof buf);
    if (n > 0) {
      into->append(buf, static_cast<size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    // Reached at the end of the stream (0) or on a read error other than the ones above; the -1
    // left behind takes the stream out of Pump's poll set.
    CloseFd(fd);
    return;
  }
}

// A descriptor that becomes readable when the child ends, or -1 where the
// kernel has none.
int OpenPidFd(pid_t pid) {
#ifdef SYS_pidfd_open
  return static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
#else
  (void)pid;
  return -1;
#endif
}

}  // namespace

std::unique_ptr<Child> Child::Start(const std::string& program,
                                    const std::vector<std::string>& args,
                                    const RunOptions& options, std::string* error) {
  // A child that stops reading its input must not kill the test with SIGPIPE.
  signal(SIGPIPE, SIG_IGN);

  std::vector<std::string> argv_text = {program};
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  std::vector<char*> argv, envp;
  // These pointers lead into argv_text, and those below into env_text, so neither vector may
  // change before posix_spawn has returned.
  for (auto& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env_text = options.env;
  for (auto& e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);

  // The -1 marks let the cleanup below close just the ends that were opened. O_CLOEXEC keeps the
  // pipe ends out of the new program except where dup2 puts them on 0, 1 and 2.
  int in[2] = {-1, -1}, out[2] = {-1, -1}, err[2] = {-1, -1};
  if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) {
    *error = std::string("pipe: ") + std::strerror(errno);
    for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) {
      if (fd >= 0) close(fd);
    }
    return nullptr;
  }

  // With the read end closed before the start, the child's first write to standard output already
  // meets a broken pipe.
  if (options.out_reader_gone) CloseFd(&out[0]);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  if (options.out_file.empty()) {
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  } else {
    posix_spawn_file_actions_addopen(&actions, 1, options.out_file.c_str(), O_WRONLY, 0);
  }
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  // File actions run in the order added, so a relative out_file is opened from the caller's
  // folder, while a relative program path is looked up from the new one.
  if (!options.dir.empty()) posix_spawn_file_actions_addchdir_np(&actions, options.dir.c_str());

  // The child starts with the default signal dispositions and no signal
  // blocked, whatever this process does with them.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  for (int s : {SIGPIPE, SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGCHLD}) sigaddset(&defaults, s);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  pid_t pid = -1;
  int rc = posix_spawn(&pid, program.c_str(), &actions, &attr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  // The parent must drop its copies of the child's ends: while it held a write end, reading would
  // never reach the end of the stream.
  close(in[0]);
  close(out[1]);
  close(err[1]);
  if (rc != 0) {
    close(in[1]);
    CloseFd(&out[0]);
    close(err[0]);
    *error = "cannot start " + program + ": " + std::strerror(rc);
    return nullptr;
  }

  std::unique_ptr<Child> child(new Child());
  child->pid_ = pid;
  child->in_ = in[1];
  child->out_fd_ = out[0];
  child->err_fd_ = err[0];
  child->input_ = options.input;
  // Only the parent's ends become non-blocking; the child's ends are separate open files and keep
  // blocking as programs expect.
  for (int fd : {child->in_, child->out_fd_, child->err_fd_}) {
    if (fd >= 0) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
  }
  // With nothing to write, the child sees the end of its input at once.
  if (child->input_.empty()) CloseFd(&child->in_);
  return child;
}

Child::~Child() {
  if (!reaped_ && pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  CloseFd(&in_);
  CloseFd(&out_fd_);
  CloseFd(&err_fd_);
}

template <class Stop>
bool Child::Pump(Clock::time_point deadline, Stop stop) {
  // Each round serves all open streams, so a child that fills its output pipe while a long input
  // is still being written cannot lock both sides up.
  for (;;) {
    if (stop()) return true;
    pollfd fds[3];
    int n = 0;
    if (out_fd_ >= 0) fds[n++] = {out_fd_, POLLIN, 0};
    if (err_fd_ >= 0) fds[n++] = {err_fd_, POLLIN, 0};
    if (in_ >= 0) fds[n++] = {in_, POLLOUT, 0};
    if (n == 0) return true;
    int ready = poll(fds, n, RemainingMs(deadline));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return false;
    if (out_fd_ >= 0) Drain(&out_fd_, &out_);
    if (err_fd_ >= 0) Drain(&err_fd_, &err_);
    if (in_ >= 0) {
      // This may run when only an output stream was ready; a full pipe then gives EAGAIN and the
      // rest waits for a later round. A child that stopped reading gives EPIPE, which drops the
      // remaining input.
      ssize_t w = write(in_, input_.data() + written_, input_.size() - written_);
      if (w > 0) written_ += static_cast<size_t>(w);
      if ((w < 0 && errno != EAGAIN && errno != EINTR) || written_ == input_.size()) {
        CloseFd(&in_);
      }
    }
  }
}

bool Child::WaitForOutput(std::string_view text, std::chrono::milliseconds timeout) {
  Pump(Clock::now() + timeout, [&] { return out_.find(text) != std::string::npos; });
  // Searched again because Pump also returns true when the streams close without the text.
  return out_.find(text) != std::string::npos;
}

void Child::Signal(int sig) {
  if (!reaped_) kill(pid_, sig);
}

RunResult Child::Wait(std::chrono::milliseconds timeout) {
  RunResult r;
  const Clock::time_point deadline = Clock::now() + timeout;
  bool in_time = reaped_ || Pump(deadline, [] { return false; });
  // The status is kept in the object, so a second Wait on a reaped child reports the same exit
  // code or signal.
  int& status = status_;
  if (in_time && !reaped_) {
    // The child closed its output; wait for it to end, still within the bound.
    int pidfd = OpenPidFd(pid_);
    for (;;) {
      // Asked before the deadline is checked, so a child that has already ended counts as in time
      // even with 0 ms left.
      pid_t done = waitpid(pid_, &status, WNOHANG);
      if (done == pid_) break;
      if (RemainingMs(deadline) == 0) {
        in_time = false;
        break;
      }
      if (pidfd >= 0) {
        pollfd p = {pidfd, POLLIN, 0};
        poll(&p, 1, RemainingMs(deadline));
      } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));  // bounded by the deadline
      }
    }
    if (pidfd >= 0) close(pidfd);
    reaped_ = in_time;
  }
  if (!in_time) {
    r.timed_out = true;
    kill(pid_, SIGKILL);
    waitpid(pid_, &status, 0);
    reaped_ = true;
    // Collects what the child wrote before it was killed. The bound is needed because a process it
    // started may still hold the pipes open.
    Pump(Clock::now() + std::chrono::seconds(2), [] { return false; });
  }
  if (WIFEXITED(status)) r.exit_code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) r.signal = WTERMSIG(status);
  r.out = out_;
  r.err = err_;
  return r;
}

RunResult Run(const std::string& program, const std::vector<std::string>& args,
              const RunOptions& options) {
  std::string error;
  std::unique_ptr<Child> child = Child::Start(program, args, options, &error);
  if (!child) {
    RunResult r;
    r.error = error;
    return r;
  }
  return child->Wait(options.timeout);
}

}  // namespace fake
