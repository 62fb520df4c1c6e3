/*
 * One background thread takes loopback connections in turn, reads until the blank line that ends a
 * request head, and sends the bytes last scripted. The caller's thread swaps those bytes under a
 * mutex; the stop flag and request count are atomics. Waiting is cut into short polls so that the
 * thread notices the stop flag.
 */
#include "fakes/exporter/raw_peer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>

namespace fake {

namespace {

constexpr int kPollMs = 100;
constexpr auto kRequestTime = std::chrono::seconds(5);
constexpr size_t kMaxRequestBytes = 64 << 10;

// Waits until `fd` is readable; false after `ms` without.
bool Readable(int fd, int ms) {
  pollfd p{fd, POLLIN, 0};
  return ::poll(&p, 1, ms) > 0;
}

}  // namespace

RawPeer::RawPeer() {
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  // The zeroed address asks for port 0, so the system picks one; getsockname then writes that port
  // into addr for Address() to report.
  if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(listener_, 16) != 0 ||
      ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    if (listener_ >= 0) ::close(listener_);
    throw std::runtime_error("raw peer cannot listen on 127.0.0.1");
  }
  port_ = ntohs(addr.sin_port);
  thread_ = std::thread([this] { Serve(); });
}

RawPeer::~RawPeer() {
  // The listener is closed only after the join, because Serve() may still be polling it.
  stop_ = true;
  thread_.join();
  ::close(listener_);
}

void RawPeer::Reply(std::string bytes) {
  std::lock_guard lock(mu_);
  reply_ = std::move(bytes);
}

std::string RawPeer::Address() const { return "127.0.0.1:" + std::to_string(port_); }

void RawPeer::Serve() {
  while (!stop_) {
    if (!Readable(listener_, kPollMs)) continue;
    int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    Answer(fd);
    ::close(fd);
  }
}

// Reads the request head, bounded in size and time, then sends the reply.
void RawPeer::Answer(int fd) {
  std::string request;
  const auto deadline = std::chrono::steady_clock::now() + kRequestTime;
  while (request.find("\r\n\r\n") == std::string::npos && request.size() < kMaxRequestBytes) {
    if (stop_ || std::chrono::steady_clock::now() > deadline) return;
    if (!Readable(fd, kPollMs)) continue;
    char buf[4096];
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) return;
    request.append(buf, static_cast<size_t>(n));
  }
  // Counted before sending, so a client that has reply bytes is already in requests(); one that
  // hangs up mid-head is not counted.
  ++requests_;
  std::string reply;
  {
    // Copied out so that a slow send does not block Reply().
    std::lock_guard lock(mu_);
    reply = reply_;
  }
  for (size_t sent = 0; sent < reply.size();) {
    ssize_t n = ::send(fd, reply.data() + sent, reply.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return;
    sent += static_cast<size_t>(n);
  }
  ::shutdown(fd, SHUT_WR);
}

}  // namespace fake
