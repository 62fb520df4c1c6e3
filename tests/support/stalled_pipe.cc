#include "support/stalled_pipe.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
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

// Whether the main thread of `pid` is in write(1, ...), as the kernel shows
// it: the call's number and its first argument.
bool InWriteToStdout(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/syscall");
  long number = -1;
  std::string fd;
  in >> number >> fd;
  return in && number == SYS_write && fd == "0x1";
}

// The bytes the pipe holds, or -1.
int Held(int fd) {
  int held = 0;
  return ::ioctl(fd, FIONREAD, &held) == 0 ? held : -1;
}

}  // namespace

StalledPipe::StalledPipe(const std::string& dir, const std::string& name)
    : path_(dir + "/" + name) {
  if (::mkfifo(path_.c_str(), 0600) != 0) Fail("mkfifo " + path_);
  read_fd_ = ::open(path_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (read_fd_ < 0) Fail("open " + path_);
  if (::fcntl(read_fd_, F_SETPIPE_SZ, static_cast<int>(::sysconf(_SC_PAGESIZE))) < 0)
    Fail("F_SETPIPE_SZ " + path_);
}

StalledPipe::~StalledPipe() {
  if (read_fd_ >= 0) ::close(read_fd_);
  ::unlink(path_.c_str());
}

bool StalledPipe::WaitForBlockedWriter(pid_t pid, std::chrono::milliseconds bound) const {
  const auto deadline = std::chrono::steady_clock::now() + bound;
  // Held up: in the write at two polls in a row, with nothing taken or added
  // in between.
  int before = -1;
  for (;;) {
    const int held = InWriteToStdout(pid) ? Held(read_fd_) : -1;
    if (held > 0 && held == before) return true;
    before = held;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));  // polling, bounded above
  }
}

}  // namespace test_support
