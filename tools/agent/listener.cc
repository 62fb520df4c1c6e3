/*
 * Opens a Unix or loopback TCP listening socket, accepts connections on a thread of its own and
 * passes each descriptor to a gRPC server. OnSocket and OnPort return a Listener only once its
 * socket listens, so clients can queue in the backlog before Start runs. Start and Stop share an
 * eventfd that wakes the accepting thread. That thread fills conns_ without a lock, so
 * CloseConnections may run only after Stop has joined it. The destructor stops the thread before
 * it closes the listening descriptor.
 */
#include "agent/listener.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <grpcpp/server.h>
#include <grpcpp/server_posix.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>

namespace sim {

namespace {

// The reason of a failed call, in the words of the error lines.
std::string Reason(int err) {
  switch (err) {
    case ENOENT:
      return "no such file or directory";
    case ENAMETOOLONG:
      return "path too long";
    case EADDRINUSE:
      return "address in use";
    default: {
      std::string text = std::strerror(err);
      // The text follows a colon, so "Permission denied" becomes "permission denied". The inner
      // cast is needed because tolower is undefined for a negative char.
      if (!text.empty()) text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
      return text;
    }
  }
}

std::string CannotServe(const std::string& address, int err) {
  return "cannot serve on " + address + ": " + Reason(err);
}

// The socket address of `path`, or false when the path does not fit.
bool UnixAddress(const std::string& path, sockaddr_un* addr) {
  *addr = {};
  // One byte stays free for the terminating NUL, which the zeroing above supplies: with the
  // 108-byte sun_path of Linux, 107 characters fit and 108 do not.
  if (path.size() >= sizeof addr->sun_path) return false;
  addr->sun_family = AF_UNIX;
  std::memcpy(addr->sun_path, path.data(), path.size());
  return true;
}

// What a connection attempt tells of the socket file at `path`: 0 when a
// process listens on it, ECONNREFUSED when none does, else the error.
int Probe(const sockaddr_un& addr) {
  // Non-blocking, so that a listener with a full backlog answers EAGAIN at once instead of holding
  // up the start.
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return errno;
  int err = 0;
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) err = errno;
  ::close(fd);
  // A listener whose backlog is full still listens.
  return err == EAGAIN || err == EINPROGRESS ? 0 : err;
}

// The inode of the socket `fd` names, or 0 when it names none.
ino_t SocketInode(int fd) {
  struct stat st;
  return ::fstat(fd, &st) == 0 && S_ISSOCK(st.st_mode) ? st.st_ino : 0;
}

int Listen(int fd, const sockaddr* addr, socklen_t len) {
  // The error goes back as a value because the close that callers run on failure can overwrite
  // errno.
  if (::bind(fd, addr, len) != 0 || ::listen(fd, SOMAXCONN) != 0) return errno;
  return 0;
}

}  // namespace

Listener::Listener(int fd, std::string address) : fd_(fd), address_(std::move(address)) {}

std::unique_ptr<Listener> Listener::OnSocket(const std::string& path, std::string* note,
                                             std::string* error) {
  const std::string address = "unix:" + path;
  sockaddr_un addr;
  if (!UnixAddress(path, &addr)) {
    *error = CannotServe(address, ENAMETOOLONG);
    return nullptr;
  }
  struct stat st;
  // lstat does not follow links, so a symbolic link at the path is refused as not a socket, even
  // when it points to one.
  if (::lstat(path.c_str(), &st) == 0) {
    if (!S_ISSOCK(st.st_mode)) {
      *error = path + " exists and is not a socket; choose another path";
      return nullptr;
    }
    const int probe = Probe(addr);
    if (probe == 0) {
      *error = path + " is in use: another process is listening on it";
      return nullptr;
    }
    // Only a refused connection shows that nothing listens. After any other failure, such as
    // EACCES, the file stays in place.
    if (probe != ECONNREFUSED) {
      *error = CannotServe(address, probe);
      return nullptr;
    }
    // ENOENT means that the file went away since the lstat, which serves just as well.
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
      *error = CannotServe(address, errno);
      return nullptr;
    }
    *note = "taking over " + path + ": a socket that nothing listens on";
  } else if (errno != ENOENT) {
    *error = CannotServe(address, errno);
    return nullptr;
  }
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    *error = CannotServe(address, errno);
    return nullptr;
  }
  if (int err = Listen(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr); err != 0) {
    ::close(fd);
    *error = CannotServe(address, err);
    return nullptr;
  }
  std::unique_ptr<Listener> l(new Listener(fd, address));
  // Read after bind, which creates the file. If this fails, path_ stays empty and the destructor
  // removes nothing.
  if (::lstat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode)) {
    l->path_ = path;
    l->dev_ = st.st_dev;
    l->ino_ = st.st_ino;
  }
  return l;
}

std::unique_ptr<Listener> Listener::OnPort(int port, std::string* error) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<uint16_t>(port));
  const std::string wanted = "127.0.0.1:" + std::to_string(port);
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    *error = CannotServe(wanted, errno);
    return nullptr;
  }
  // Only a port that another socket listens on is refused, not one that a
  // closed connection still holds.
  const int on = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  socklen_t len = sizeof addr;
  int err = Listen(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
  if (err == 0 && ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) err = errno;
  if (err != 0) {
    ::close(fd);
    *error = CannotServe(wanted, err);
    return nullptr;
  }
  std::unique_ptr<Listener> l(new Listener(fd, "127.0.0.1:" + std::to_string(ntohs(addr.sin_port))));
  l->tcp_ = true;
  return l;
}

Listener::~Listener() {
  Stop();
  ::close(fd_);
  struct stat st;
  // An inode number is unique only within its filesystem, hence the device is compared too.
  if (!path_.empty() && ::lstat(path_.c_str(), &st) == 0 && st.st_dev == dev_ &&
      st.st_ino == ino_) {
    ::unlink(path_.c_str());
  }
}

void Listener::Start(grpc::Server* server) {
  // Must exist before the thread starts: Accept copies wake_ into its poll set once.
  wake_ = ::eventfd(0, EFD_CLOEXEC);
  thread_ = std::thread([this, server] { Accept(server); });
}

void Listener::Stop() {
  // Not joinable means never started or already stopped, so the destructor can call this after an
  // explicit Stop.
  if (!thread_.joinable()) return;
  const uint64_t one = 1;
  [[maybe_unused]] ssize_t n = ::write(wake_, &one, sizeof one);
  // Joined before the close, or the thread could poll a descriptor number that is closed or
  // reused.
  thread_.join();
  ::close(wake_);
  wake_ = -1;
}

void Listener::Accept(grpc::Server* server) {
  pollfd fds[2] = {{fd_, POLLIN, 0}, {wake_, POLLIN, 0}};
  for (;;) {
    fds[0].revents = fds[1].revents = 0;
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    // Looked at before accepting, so a stop wins over waiting connections. Nothing reads the
    // eventfd, so once written it stays readable and also ends the back-off poll below.
    if (fds[1].revents != 0) return;
    // gRPC expects the descriptors it is given to be non-blocking, and on Linux an accepted socket
    // does not inherit that flag from the listening one.
    const int conn = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (conn < 0) {
      // Out of descriptors: wait for a connection to close, or for Stop.
      if (errno == EMFILE || errno == ENFILE) ::poll(&fds[1], 1, 100);
      continue;
    }
    if (tcp_) {
      const int on = 1;
      ::setsockopt(conn, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    }
    // Recorded before the handover, since gRPC may close the descriptor at any time after it.
    conns_[conn] = SocketInode(conn);
    grpc::AddInsecureChannelFromFd(server, conn);
  }
}

void Listener::CloseConnections() {
  for (const auto& [fd, ino] : conns_) {
    // The number may by now name nothing, a file or another socket, and then the inode differs.
    // This is a shutdown and not a close because gRPC owns the descriptor and closes it itself.
    if (SocketInode(fd) == ino) ::shutdown(fd, SHUT_RDWR);
  }
  conns_.clear();
}

}  // namespace sim
