/*
 * Runs an HTTP or HTTPS server on a background thread for the fakes built on it. The constructor
 * picks the server type, the owner then registers handlers, and Start binds the port before
 * launching the accept loop, so the port is known when Start returns. Stop ends the loop and joins
 * the thread.
 */
#include "fakes/exporter/http_peer.h"

#include <chrono>

namespace fake {

std::string SeenRequest::Header(const std::string& name) const {
  auto it = headers.find(name);
  return it == headers.end() ? "" : it->second;
}

// Copies what tests look at, because the library's request object does not outlast the handler.
SeenRequest Record(const httplib::Request& req) {
  SeenRequest seen{req.path, req.target, {}, {}};
  seen.params.insert(req.params.begin(), req.params.end());
  seen.headers.insert(req.headers.begin(), req.headers.end());
  return seen;
}

HttpPeer::HttpPeer(std::string host, std::optional<TlsFiles> tls)
    : host_(std::move(host)), tls_(tls.has_value()) {
  if (tls) {
    server_ = std::make_unique<httplib::SSLServer>(
        tls->cert.c_str(), tls->key.c_str(),
        tls->client_ca.empty() ? nullptr : tls->client_ca.c_str());
  } else {
    server_ = std::make_unique<httplib::Server>();
  }
}

HttpPeer::~HttpPeer() { Stop(); }

bool HttpPeer::Start(std::string* error) {
  if (!server_->is_valid()) {
    *error = "the server could not be set up (certificate or key not loaded)";
    return false;
  }
  port_ = server_->bind_to_any_port(host_);
  if (port_ <= 0) {
    *error = "unable to bind " + host_;
    return false;
  }
  // The socket listens from here on; connections wait until the loop accepts.
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  return true;
}

void HttpPeer::Stop() {
  // Nothing to do if Start never launched the thread or it was already joined, so an owner may
  // call Stop before the destructor does.
  if (!thread_.joinable()) return;
  // stop() only ends a loop that has begun; wait (bounded) for it to begin.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  // The limit matters when the loop fails to begin at all: is_running() then stays false, and
  // without a deadline this would spin forever.
  while (!server_->is_running() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  server_->stop();
  thread_.join();
}

std::string HttpPeer::Address() const {
  // A colon marks an IPv6 host, whose own colons would blur into the port: "::1" with port 8080
  // gives "[::1]:8080".
  std::string h = host_.find(':') != std::string::npos ? "[" + host_ + "]" : host_;
  return h + ":" + std::to_string(port_);
}

std::string HttpPeer::BaseURL() const { return (tls_ ? "https://" : "http://") + Address(); }

}  // namespace fake
