/*
 * Runs a connection from its first byte to its close: it gathers one whole request in a buffer,
 * hands just those bytes to the library through an in-memory stream, and lets the answer go
 * straight to the socket. The buffer outlives a single request, so bytes left behind one request
 * are scanned as the start of the next before more are received. A fresh framer finds the end of
 * each request. Waits for input are cut into short slices in which a stopped server is noticed.
 * All ways out of the connection loop lead to the one place that closes the socket.
 */
#include "exporter/bounded_server.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string_view>

namespace sim {

namespace {

using Clock = std::chrono::steady_clock;

// How often a waiting connection looks whether the server was stopped.
constexpr std::chrono::milliseconds kStopCheck(100);
constexpr size_t kReceiveSize = 16 * 1024;

// Waits at most `timeout` for `events` on `sock`; true when one came.
bool Wait(socket_t sock, short events, std::chrono::nanoseconds timeout) {
  pollfd p{.fd = sock, .events = events, .revents = 0};
  // Rounded up: with 200 microseconds left, rounding down would give 0, poll would return at once,
  // and the receiving loop would spin until its deadline.
  const auto ms = std::chrono::ceil<std::chrono::milliseconds>(timeout).count();
  int n;
  do {
    n = ::poll(&p, 1, static_cast<int>(std::max<decltype(ms)>(ms, 0)));
  } while (n < 0 && errno == EINTR);
  // poll also reports errors and hang-ups that `events` did not ask for, so true can mean a broken
  // connection; the recv or send that follows finds out.
  return n > 0;
}

// The numeric address of one end of `sock`: its peer, or its own.
void Address(socket_t sock, bool peer, std::string& ip, int& port) {
  sockaddr_storage addr{};
  socklen_t len = sizeof addr;
  auto* sa = reinterpret_cast<sockaddr*>(&addr);
  // On failure here or below, `ip` and `port` keep what the caller had in them.
  if ((peer ? ::getpeername(sock, sa, &len) : ::getsockname(sock, sa, &len)) != 0) return;
  char host[NI_MAXHOST], service[NI_MAXSERV];
  if (::getnameinfo(sa, len, host, sizeof host, service, sizeof service,
                    NI_NUMERICHOST | NI_NUMERICSERV) != 0) {
    return;
  }
  ip = host;
  port = std::atoi(service);
}

// One request read whole, for the library to parse, and the connection that
// its answer is written to.
class RequestStream : public httplib::Stream {
 public:
  RequestStream(socket_t sock, std::string_view request, std::chrono::microseconds write_timeout)
      : sock_(sock), request_(request), write_timeout_(write_timeout) {}

  bool is_readable() const override { return true; }  // a read never waits
  bool is_writable() const override { return Wait(sock_, POLLOUT, write_timeout_); }

  // Returns 0 once the request is used up, which reads as the end of the stream, so the parser
  // cannot run on into a pipelined request.
  ssize_t read(char* ptr, size_t size) override {
    const size_t n = std::min(size, request_.size());
    request_.copy(ptr, n);
    request_.remove_prefix(n);
    return static_cast<ssize_t>(n);
  }

  ssize_t write(const char* ptr, size_t size) override {
    if (!is_writable()) return -1;
    ssize_t n;
    do {
      // MSG_NOSIGNAL turns a write to a closed connection into an error; without it SIGPIPE would
      // by default end the process. Fewer than `size` bytes may be taken, and the count is
      // returned.
      n = ::send(sock_, ptr, size, MSG_NOSIGNAL);
    } while (n < 0 && errno == EINTR);
    return n;
  }

  void get_remote_ip_and_port(std::string& ip, int& port) const override {
    Address(sock_, true, ip, port);
  }
  void get_local_ip_and_port(std::string& ip, int& port) const override {
    Address(sock_, false, ip, port);
  }
  socket_t socket() const override { return sock_; }

 private:
  const socket_t sock_;
  // A view into the caller's buffer, which must stay unchanged while the stream is read.
  std::string_view request_;
  const std::chrono::microseconds write_timeout_;
};

const char* Reason(int status) {
  switch (status) {
    case 400:
      return "Bad Request";
    case 408:
      return "Request Timeout";
    case 413:
      return "Payload Too Large";
    case 415:
      return "Unsupported Media Type";
    case 431:
      return "Request Header Fields Too Large";
    default:
      return "Not Implemented";
  }
}

}  // namespace

bool BoundedServer::process_and_close_socket(socket_t sock) {
  std::string pending;  // received, not yet answered
  bool ok = true;
  for (size_t left = keep_alive_max_count_; left > 0; --left) {
    RequestFramer framer(limits_.request);
    const Arrival arrival = Receive(sock, framer, pending);
    if (arrival == Arrival::kEnded) break;
    if (arrival != Arrival::kComplete) {
      Refuse(sock, arrival == Arrival::kLate ? 408 : framer.status());
      break;
    }
    RequestStream stream(sock, std::string_view(pending).substr(0, framer.size()), WriteTimeout());
    bool closed = false;
    // The last round permitted by the keep-alive count tells the library to close, so the client
    // learns of it from the answer.
    ok = process_request(stream, left == 1, closed, nullptr);
    if (!ok || closed) break;
    // Only now, as the stream viewed these bytes. With 300 bytes pending and a request of 180, the
    // other 120 move to the front, where the next framer counts from 0.
    pending.erase(0, framer.size());
  }
  ::shutdown(sock, SHUT_RDWR);
  ::close(sock);
  return ok;
}

BoundedServer::Arrival BoundedServer::Receive(socket_t sock, RequestFramer& framer,
                                              std::string& pending) const {
  const auto idle_end = Clock::now() + std::chrono::seconds(keep_alive_timeout_sec_);
  // Holds for bytes left over from the previous request; when the buffer starts empty, the first
  // bytes received set this deadline anew.
  auto arrival_end = Clock::now() + limits_.arrival;
  RequestFramer::State state =
      pending.empty() ? RequestFramer::State::kNeedMore : framer.Scan(pending);
  while (state == RequestFramer::State::kNeedMore) {
    // Looked at only while bytes are lacking: a request that is already whole in the buffer is
    // still answered after a stop.
    if (svr_sock_ == INVALID_SOCKET) return Arrival::kEnded;
    const auto end = pending.empty() ? idle_end : arrival_end;
    const auto now = Clock::now();
    if (now >= end) return pending.empty() ? Arrival::kEnded : Arrival::kLate;
    if (!Wait(sock, POLLIN, std::min<Clock::duration>(end - now, kStopCheck))) continue;
    const size_t had = pending.size();
    pending.resize(had + kReceiveSize);
    const ssize_t n = ::recv(sock, pending.data() + had, kReceiveSize, 0);
    // Saved before another call can change errno. The resize below then cuts the buffer back to
    // what was received, with a failed recv counted as 0 bytes.
    const int error = errno;
    pending.resize(had + static_cast<size_t>(std::max<ssize_t>(n, 0)));
    if (n < 0 && (error == EINTR || error == EAGAIN)) continue;
    if (n <= 0) return Arrival::kEnded;
    // Set by the first bytes only. Later ones do not extend it, so a client that sends a byte now
    // and then still runs out of time.
    if (had == 0) arrival_end = Clock::now() + limits_.arrival;
    state = framer.Scan(pending);
  }
  return state == RequestFramer::State::kComplete ? Arrival::kComplete : Arrival::kRefused;
}

void BoundedServer::Refuse(socket_t sock, int status) const {
  const std::string answer = "HTTP/1.1 " + std::to_string(status) + " " + Reason(status) +
                             "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
  RequestStream stream(sock, {}, WriteTimeout());
  (void)stream.write(answer.data(), answer.size());
}

std::chrono::microseconds BoundedServer::WriteTimeout() const {
  return std::chrono::seconds(write_timeout_sec_) + std::chrono::microseconds(write_timeout_usec_);
}

}  // namespace sim
