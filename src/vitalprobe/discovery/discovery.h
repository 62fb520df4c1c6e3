// The exporter endpoint URL of a check that has no --address: in host-service
// mode (tested now, IsDebianInstall) from the exporter's configuration file,
// else from the cache or the Kubernetes API with the provider's kubeconfig
// path, node name and exporter TLS flag.
//
//   auto url = discovery::GetMetricsEndpointURL(env);
//   if (!url.ok() || url->empty()) ...  // error "<nil>" when ok()
#pragma once

#include <string>

#include "vitalprobe/env_provider.h"
#include "vitalprobe/result.h"

namespace vitalprobe::discovery {

// An ok empty URL means that discovery found nothing.
Result<std::string> GetMetricsEndpointURL(const EnvProvider& env);
Result<std::string> GetInbandRASErrorsEndpointURL(const EnvProvider& env);

}  // namespace vitalprobe::discovery
