/*
 * Holds a writer up on a one-page named pipe and detects when it is stuck. The constructor opens
 * both ends and shrinks the pipe. Each poll then looks for bytes, tops the pipe up through its own
 * writing end and reads the writer's state from /proc.
 */
#include "support/stalled_pipe.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <system_error>
#include <thread>

namespace test_support {
namespace {

[[noreturn]] void Fail(const std::string& what) {
  throw std::system_error(errno, std::generic_category(), what);
}

// Whether the main thread of `pid` sleeps, as /proc shows its state.
bool Sleeps(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const size_t name_end = stat.rfind(')');  // the name may hold blanks and parentheses
  // In "7 (a) b) S 1" the last parenthesis ends the name, and the state letter stands two places
  // after it.
  return name_end != std::string::npos && name_end + 2 < stat.size() &&
         stat[name_end + 2] == 'S';
}

}  // namespace

StalledPipe::StalledPipe(const std::string& dir, const std::string& name)
    : path_(dir + "/" + name) {
  if (::mkfifo(path_.c_str(), 0600) != 0) Fail("mkfifo " + path_);
  // The reading end must come first: a non-blocking open for writing fails with ENXIO while a FIFO
  // has no reader.
  read_fd_ = ::open(path_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (read_fd_ < 0) Fail("open " + path_);
  fill_fd_ = ::open(path_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  if (fill_fd_ < 0) Fail("open " + path_);
  if (::fcntl(read_fd_, F_SETPIPE_SZ, static_cast<int>(::sysconf(_SC_PAGESIZE))) < 0)
    Fail("F_SETPIPE_SZ " + path_);
}

StalledPipe::~StalledPipe() {
  for (int fd : {read_fd_, fill_fd_})
    if (fd >= 0) ::close(fd);
  ::unlink(path_.c_str());
}

bool StalledPipe::FillUp() const {
  const char byte = '.';
  while (::write(fill_fd_, &byte, 1) == 1) {
  }
  return errno == EAGAIN;
}

bool StalledPipe::WaitForStalledWriter(pid_t pid, std::chrono::milliseconds bound) const {
  const auto deadline = std::chrono::steady_clock::now() + bound;
  int held = 0;
  bool stalled_before = false;
  for (;;) {
    // Tested before FillUp, whose own bytes would otherwise count as the writer's output.
    const bool written = ::ioctl(read_fd_, FIONREAD, &held) == 0 && held > 0;
    const bool stalled = written && FillUp() && Sleeps(pid);
    if (stalled && stalled_before) return true;
    stalled_before = stalled;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));  // polling, bounded above
  }
}

}  // namespace test_support
