/*
 * Makes one more connect and turns its errno into a short reason. The two entry points only build
 * a socket address; ConnectOnce does the connecting and ErrnoText words the error. An empty result
 * means that no reason was found: the connect succeeded, the wait ended without an answer, or the
 * TCP host or port was not numeric.
 */
#include "corvadm/utils/connect_probe.h"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "sys/ascii.h"

namespace corvadm::utils {
namespace {

constexpr int kProbeMillis = 1000;

std::string ErrnoText(int error) {
  switch (error) {
    case ECONNREFUSED:
      return "connection refused";
    case EACCES:
    case EPERM:
      return "permission denied";
    case ENOENT:
      return "no such file";
    default:
      return sys::ToLowerAscii(std::strerror(error));
  }
}

// Closes the descriptor when it goes.
class Socket {
 public:
  explicit Socket(int fd) : fd_(fd) {}
  ~Socket() {
    if (fd_ >= 0) ::close(fd_);
  }
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  int fd() const { return fd_; }

 private:
  int fd_;
};

// A non-blocking connect, waited for at most kProbeMillis.
std::string ConnectOnce(int family, const sockaddr* addr, socklen_t size) {
  Socket s(::socket(family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (s.fd() < 0) return ErrnoText(errno);
  if (::connect(s.fd(), addr, size) == 0) return {};
  // Neither code is a verdict yet: EINPROGRESS is a connect still under way, and Linux gives
  // EAGAIN for a Unix socket whose listener has a full backlog.
  if (errno != EINPROGRESS && errno != EAGAIN) return ErrnoText(errno);
  pollfd p{s.fd(), POLLOUT, 0};
  int ready;
  do {
    ready = ::poll(&p, 1, kProbeMillis);
  } while (ready < 0 && errno == EINTR);
  if (ready <= 0) return {};
  // A socket turns writable when its connect fails as well as when it succeeds, so the outcome has
  // to be read from SO_ERROR.
  int error = 0;
  socklen_t len = sizeof error;
  if (::getsockopt(s.fd(), SOL_SOCKET, SO_ERROR, &error, &len) != 0) return ErrnoText(errno);
  return error == 0 ? std::string() : ErrnoText(error);
}

}  // namespace

std::string UnixConnectFailure(const std::string& path) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // The >= keeps one byte for the closing NUL, which the zeroed addr supplies after the copy.
  if (path.size() >= sizeof addr.sun_path) return ErrnoText(ENAMETOOLONG);
  std::memcpy(addr.sun_path, path.data(), path.size());
  return ConnectOnce(AF_UNIX, reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
}

std::string TcpConnectFailure(std::string_view host, const std::string& port) {
  // "[::1]" becomes "::1", since getaddrinfo takes no brackets.
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);
  }
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
  addrinfo* found = nullptr;
  if (::getaddrinfo(std::string(host).c_str(), port.c_str(), &hints, &found) != 0) return {};
  // ai_addr points into the found list, so the list is freed only after the connect.
  std::string reason = ConnectOnce(found->ai_family, found->ai_addr, found->ai_addrlen);
  ::freeaddrinfo(found);
  return reason;
}

}  // namespace corvadm::utils
