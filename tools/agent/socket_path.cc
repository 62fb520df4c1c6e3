/*
 * Guards the agent's Unix socket file at both ends of its life. SocketPathFree looks at the path
 * before the server binds it and removes nothing, and OwnedSocket notes device and inode numbers
 * once the server listens, so that Remove can compare them at exit.
 */
#include "agent/socket_path.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace sim {

namespace {

// True when a process accepts connections on the socket at `path`.
bool Listening(const std::string& path) {
  sockaddr_un addr{};
  // A path that fills sun_path is turned away, since the zeroed address must keep one byte for the
  // terminator.
  if (path.size() >= sizeof addr.sun_path) return false;
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, path.data(), path.size());
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  ::close(fd);
  return ok;
}

}  // namespace

bool SocketPathFree(const std::string& path, std::string* error) {
  struct stat st;
  // lstat does not follow links, so a dangling symbolic link also counts as an existing file.
  if (::lstat(path.c_str(), &st) != 0) {
    if (errno == ENOENT) return true;
    *error = path + ": " + std::strerror(errno);
    return false;
  }
  if (!S_ISSOCK(st.st_mode)) {
    *error = path + " exists and is not a socket; choose another path";
  } else if (Listening(path)) {
    *error = path + " is in use: another process is listening on it";
  } else {
    *error = path + " exists but nothing listens on it; remove it if no agent uses it";
  }
  return false;
}

OwnedSocket::OwnedSocket(std::string path) : path_(std::move(path)) {
  struct stat st;
  if (::lstat(path_.c_str(), &st) == 0 && S_ISSOCK(st.st_mode)) {
    known_ = true;
    dev_ = st.st_dev;
    ino_ = st.st_ino;
  }
}

void OwnedSocket::Remove() const {
  struct stat st;
  // Another agent may have put its own socket at the path; its inode differs, so it stays.
  if (known_ && ::lstat(path_.c_str(), &st) == 0 && st.st_dev == dev_ && st.st_ino == ino_) {
    ::unlink(path_.c_str());
  }
}

}  // namespace sim
