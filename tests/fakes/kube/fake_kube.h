// A simulated Kubernetes API server: pod and service lists in the real API's
// JSON form, filtered by the label and field selectors of each request;
// plain, TLS or mTLS; an optional bearer token; every request recorded.
//
//   auto kube = fake::FakeKube::Start({.tls = files, .token = "sa-token"}, &error);
//   kube->SetPods({{.name = "exporter-1", .labels = {{"app.kubernetes.io/name",
//                  "metrics-exporter"}}, .node_name = "node-1", .pod_ip = "127.0.0.1"}});
#pragma once

#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "fakes/exporter/http_peer.h"

namespace fake {

struct KubePod {
  std::string name = {};
  std::string namespace_ = "default";
  std::map<std::string, std::string> labels = {};
  std::string node_name = {};
  std::string host_ip = {};
  std::string pod_ip = {};
};

struct KubeServicePort {
  std::string name = {};
  int port = 0;
  int node_port = 0;  // 0: none
  int target_port = 0;
};

struct KubeService {
  std::string name = {};
  std::string namespace_ = "default";
  std::string type = "ClusterIP";
  std::vector<KubeServicePort> ports = {};
};

struct KubeOptions {
  std::string host = "127.0.0.1";
  std::optional<TlsFiles> tls = {};
  std::string token = {};  // not empty: requests without "Bearer <token>" get 401
};

class FakeKube {
 public:
  static std::unique_ptr<FakeKube> Start(KubeOptions options, std::string* error);
  ~FakeKube();

  void SetPods(std::vector<KubePod> pods);
  void SetServices(std::vector<KubeService> services);
  // Above 0: every list request fails with this status and a Status body.
  void FailWith(int status);
  // Above 0: every request, once read, waits this long for its answer; cut
  // short when the server stops.
  void HoldAnswers(std::chrono::milliseconds hold);

  std::vector<SeenRequest> Requests() const;
  std::string BaseURL() const { return peer_.BaseURL(); }
  std::string Address() const { return peer_.Address(); }
  int port() const { return peer_.port(); }

 private:
  explicit FakeKube(KubeOptions options);
  void Handle(const httplib::Request& req, httplib::Response& res);

  KubeOptions options_;
  mutable std::mutex mu_;
  std::vector<KubePod> pods_;
  std::vector<KubeService> services_;
  int fail_status_ = 0;
  std::chrono::milliseconds hold_{0};
  bool stopping_ = false;
  std::condition_variable stopping_cv_;
  std::vector<SeenRequest> seen_;
  HttpPeer peer_;  // last: stopped before the members its handlers use
};

}  // namespace fake
