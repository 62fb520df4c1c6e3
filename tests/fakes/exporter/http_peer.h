// A cpp-httplib server on a loopback address and a free port, plain or TLS
// (with client certificates required when a client CA is given), serving on
// a thread of its own until it is stopped.
#pragma once

#include <httplib.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>

namespace fake {

struct TlsFiles {
  std::string cert = {}, key = {};
  std::string client_ca = {};  // not empty: every client must present a certificate it signed
};

struct SeenRequest {
  std::string path = {};
  std::string target = {};  // path and query as sent
  std::multimap<std::string, std::string> params = {};
  httplib::Headers headers = {};  // names compared with letter case ignored

  std::string Header(const std::string& name) const;  // "" when absent
};

// The record of a request as received.
SeenRequest Record(const httplib::Request& req);

class HttpPeer {
 public:
  // `host` is "127.0.0.1" or "::1".
  explicit HttpPeer(std::string host = "127.0.0.1", std::optional<TlsFiles> tls = std::nullopt);
  ~HttpPeer();
  HttpPeer(const HttpPeer&) = delete;
  HttpPeer& operator=(const HttpPeer&) = delete;

  // Register handlers here before Start.
  httplib::Server& server() { return *server_; }

  // Binds a free port and serves. False with *error set.
  bool Start(std::string* error);
  void Stop();

  int port() const { return port_; }
  const std::string& host() const { return host_; }
  // scheme://host:port, an IPv6 host in brackets.
  std::string BaseURL() const;
  // host:port in the same form.
  std::string Address() const;

 private:
  std::string host_;
  bool tls_;
  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  int port_ = -1;
};

}  // namespace fake
