/*
 * Routes each endpoint lookup by install mode: under IsDebianInstall the localhost lookup runs and
 * the provider's fields go unread; otherwise its kubeconfig path, node name and TLS flag go to the
 * Kubernetes lookup.
 */
#include "vitalprobe/discovery/discovery.h"

#include "vitalprobe/discovery/kubernetes.h"
#include "vitalprobe/discovery/localhost.h"
#include "vitalprobe/mode.h"

namespace vitalprobe::discovery {

Result<std::string> GetMetricsEndpointURL(const EnvProvider& env) {
  if (IsDebianInstall()) return GetMetricsEndpointURLLocalhost();
  return GetGPUMetricsEndpointURL(env.KubeConfigPath, env.NodeName, env.ExporterTLS);
}

Result<std::string> GetInbandRASErrorsEndpointURL(const EnvProvider& env) {
  if (IsDebianInstall()) return GetInbandRASErrorsEndpointURLLocalhost();
  return GetGPUInbandRASErrorsURL(env.KubeConfigPath, env.NodeName, env.ExporterTLS);
}

}  // namespace vitalprobe::discovery
