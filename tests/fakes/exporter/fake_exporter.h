// A simulated metrics exporter: scripted replies for "/gpumetrics",
// "/inbandraserrors", a Prometheus text page "/metrics" or any other path;
// plain, TLS or mTLS; an optional bearer token; every request recorded.
//
//   auto exporter = fake::FakeExporter::Start({.token = "t0k"}, &error);
//   exporter->Script("/gpumetrics", {.body = R"({"Response":[]})"});
//   ... exporter->BaseURL() + "/gpumetrics" ...
//   EXPECT_EQ(exporter->Requests().size(), 1u);
#pragma once

#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "fakes/exporter/http_peer.h"

namespace fake {

struct Reply {
  int status = 200;
  std::string body = {};
  std::string content_type = "application/json";
  std::vector<std::pair<std::string, std::string>> headers = {};  // such as Location
  std::chrono::milliseconds delay{0};  // before the answer; cut short when the peer stops
  size_t generated_bytes = 0;          // above 0: a chunked body of this many bytes instead
  size_t chunk_bytes = 0;              // above 0: `body` sent chunked, in pieces of this size
};

struct ExporterOptions {
  std::string host = "127.0.0.1";
  std::optional<TlsFiles> tls = {};
  std::string token = {};  // not empty: requests without "Bearer <token>" get 401
};

class FakeExporter {
 public:
  static std::unique_ptr<FakeExporter> Start(ExporterOptions options, std::string* error);
  ~FakeExporter();

  void Script(const std::string& path, Reply reply);
  std::vector<SeenRequest> Requests() const;

  std::string BaseURL() const { return peer_.BaseURL(); }
  std::string Address() const { return peer_.Address(); }
  int port() const { return peer_.port(); }

 private:
  explicit FakeExporter(ExporterOptions options);
  void Handle(const httplib::Request& req, httplib::Response& res);
  // Waits `delay` or until the peer stops.
  void Pause(std::chrono::milliseconds delay);

  ExporterOptions options_;
  mutable std::mutex mu_;
  std::condition_variable stopping_cv_;
  bool stopping_ = false;
  std::map<std::string, Reply> replies_;
  std::vector<SeenRequest> seen_;
  HttpPeer peer_;  // last: stopped before the members its handlers use
};

}  // namespace fake
