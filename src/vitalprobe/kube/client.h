// The Kubernetes client of one discovery: REST calls over the HTTP client.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "sys/env.h"
#include "vitalprobe/kube/config.h"
#include "vitalprobe/kube/objects.h"
#include "vitalprobe/result.h"

namespace vitalprobe::kube {

inline constexpr std::chrono::milliseconds kRequestTimeout{30000};

class K8sClient {
 public:
  // From the kubeconfig at `kubeconfig_path`, else (empty path) the
  // in-cluster configuration of `host`. Fails on an empty node name ("node name cannot
  // be empty") or a configuration that cannot be used (logged).
  static Result<K8sClient> NewClient(const sys::Env& host, const std::string& kubeconfig_path,
                                     const std::string& node_name);
  // For tests: a client of a configuration built elsewhere, each request
  // bounded by `timeout`.
  K8sClient(ClusterConfig config, std::string node_name,
            std::chrono::milliseconds timeout = kRequestTimeout);

  // The exporter pod on the node; nullopt when there is none. Logged on
  // failure.
  Result<std::optional<Pod>> GetMetricsExporterPodOnNode(const std::string& node_name) const;
  // The exporter service of the namespace; "metrics exporter service not
  // found" when there is none. Logged on failure.
  Result<Service> GetMetricsExporterService(const std::string& namespace_) const;
  // The exporter's base URL, empty when nothing was found.
  std::string GetExporterEndpoint(const std::string& node_name, bool tls) const;

  const std::string& nodeName() const { return nodeName_; }

 private:
  Result<std::string> GetBody(const std::string& path_and_query) const;

  ClusterConfig config_;
  std::string nodeName_;
  std::chrono::milliseconds timeout_;
};

}  // namespace vitalprobe::kube
