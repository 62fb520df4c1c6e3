#include "sys/file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace sys {

void UniqueFd::Reset(int fd) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
}

bool WriteAll(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

bool PathExists(const std::string& path, Links links) {
  struct stat st {};
  if (path.empty()) return false;
  return (links == Links::kFollow ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st)) == 0;
}

UniqueFd OpenForReading(const std::string& path, Links links, Opening opening) {
  int flags = O_RDONLY | O_CLOEXEC;
  if (links == Links::kNoFollow) flags |= O_NOFOLLOW;
  if (opening == Opening::kNonBlocking) flags |= O_NONBLOCK;
  return UniqueFd(::open(path.c_str(), flags));
}

ReadStatus ReadAll(int fd, size_t limit, std::string* content) {
  char buf[8192];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return {ReadStatus::kError, errno};
    if (n == 0) return {};
    if (content->size() > limit || static_cast<size_t>(n) > limit - content->size()) {
      return {ReadStatus::kTooLarge, 0};
    }
    content->append(buf, static_cast<size_t>(n));
  }
}

}  // namespace sys
