// Kubernetes mode: the endpoint cache, else the exporter pod on this node and
// its namespace's service through the Kubernetes API; the base URL found is
// cached.
#pragma once

#include <string>
#include <string_view>

#include "vitalprobe/result.h"

namespace vitalprobe::discovery {

// Endpoint URLs; an ok empty URL means that nothing was found.
Result<std::string> GetGPUMetricsEndpointURL(const std::string& kubeconfig_path,
                                             const std::string& node_name, bool tls);
Result<std::string> GetGPUInbandRASErrorsURL(const std::string& kubeconfig_path,
                                             const std::string& node_name, bool tls);

}  // namespace vitalprobe::discovery
