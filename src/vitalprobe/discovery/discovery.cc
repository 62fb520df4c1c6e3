/*
 * Chooses where an endpoint URL comes from: each function tests the host mode on every call, then
 * hands over to the localhost or the Kubernetes lookup.
 */
#include "vitalprobe/discovery/discovery.h"

#include "vitalprobe/discovery/kubernetes.h"
#include "vitalprobe/discovery/localhost.h"
#include "vitalprobe/mode.h"

namespace vitalprobe::discovery {

Result<std::string> GetMetricsEndpointURL(const EnvProvider& env) {
  // This branch uses only the host, which must not be null; the other provider fields play no
  // part.
  if (IsDebianInstall(*env.Host)) return GetMetricsEndpointURLLocalhost(*env.Host);
  return GetGPUMetricsEndpointURL(*env.Host, env.KubeConfigPath, env.NodeName, env.ExporterTLS);
}

Result<std::string> GetInbandRASErrorsEndpointURL(const EnvProvider& env) {
  if (IsDebianInstall(*env.Host)) return GetInbandRASErrorsEndpointURLLocalhost(*env.Host);
  return GetGPUInbandRASErrorsURL(*env.Host, env.KubeConfigPath, env.NodeName, env.ExporterTLS);
}

}  // namespace vitalprobe::discovery
