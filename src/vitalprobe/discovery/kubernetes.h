// Kubernetes mode: the endpoint cache, else the exporter pod on this node and
// its namespace's service through the Kubernetes API; the base URL found is
// cached.
#pragma once

#include <string>
#include <string_view>

#include "sys/env.h"
#include "vitalprobe/result.h"

namespace vitalprobe::discovery {

// Endpoint URLs; an ok empty URL means that nothing was found.
Result<std::string> GetGPUMetricsEndpointURL(const sys::Env& host,
                                             const std::string& kubeconfig_path,
                                             const std::string& node_name, bool tls);
Result<std::string> GetGPUInbandRASErrorsURL(const sys::Env& host,
                                             const std::string& kubeconfig_path,
                                             const std::string& node_name, bool tls);

}  // namespace vitalprobe::discovery
