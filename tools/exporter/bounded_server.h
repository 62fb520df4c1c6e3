// The exporter's HTTP server: the library's request parsing, routing and
// answers, over a connection loop of its own that bounds what a client can
// make it hold. A request is read whole before it is parsed, up to a size,
// within a time from its first byte; a request over the size is refused
// (431 for the head, 413 for the body, with Connection: close) without
// reading the rest, and one that takes too long is answered 408. Bytes after
// a request stay for the next one, so pipelined requests are answered in
// order. A connection ends after the library's keep-alive count and idle
// time, and within a tenth of a second of stop().
#pragma once

#include <httplib.h>

#include <chrono>
#include <string>

#include "exporter/request_framer.h"

namespace sim {

class BoundedServer : public httplib::Server {
 public:
  struct Limits {
    RequestFramer::Limits request;
    std::chrono::milliseconds arrival;  // from a request's first byte to its last
  };
  explicit BoundedServer(Limits limits) : limits_(limits) {}

 private:
  enum class Arrival { kComplete, kRefused, kLate, kEnded };

  bool process_and_close_socket(socket_t sock) override;
  // Receives into `pending` until it starts with a whole request, the
  // request is refused or late, or the connection ends: closed by the
  // client, idle for the keep-alive time, or stopped.
  Arrival Receive(socket_t sock, RequestFramer& framer, std::string& pending) const;
  void Refuse(socket_t sock, int status) const;
  std::chrono::microseconds WriteTimeout() const;

  const Limits limits_;
};

}  // namespace sim
