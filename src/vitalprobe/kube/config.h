// Where the Kubernetes API is and how to authenticate to it: from a
// kubeconfig file (its current context) or from the pod's in-cluster
// service account. exec and auth-provider users are never run: they are a
// configuration error.
#pragma once

#include <string>

#include "sys/env.h"
#include "vitalprobe/http/client.h"
#include "vitalprobe/result.h"

namespace vitalprobe::kube {

inline constexpr std::string_view kServiceAccountDir = "/var/run/secrets/kubernetes.io/serviceaccount";

struct ClusterConfig {
  std::string server;  // base URL of the API server, without a trailing "/"
  http::TlsSettings tls;
  std::string bearer_token;  // never logged
};

// The current context of the kubeconfig at `path`. Relative file names in it
// are taken from the kubeconfig's folder.
Result<ClusterConfig> LoadKubeconfig(const std::string& path);

// The same from kubeconfig text, with relative file names taken from `dir`.
Result<ClusterConfig> ParseKubeconfig(const std::string& text, const std::string& dir);

// KUBERNETES_SERVICE_HOST and KUBERNETES_SERVICE_PORT with the service
// account's token and ca.crt (read through sys::Env::Path).
Result<ClusterConfig> InClusterConfig(const sys::Env& host);

}  // namespace vitalprobe::kube
