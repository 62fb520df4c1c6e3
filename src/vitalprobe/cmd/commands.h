// The command families of vitalprobe, each registered under `query`.
#pragma once

#include "cli/command.h"

namespace vitalprobe::cmd {

// `host_service` is the mode at start-up: the Kubernetes-only flags are
// registered only when it is false.
void RegisterCounterMetricCommand(cli::Command& query, bool host_service);
void RegisterGaugeMetricCommand(cli::Command& query, bool host_service);
void RegisterInbandRasErrorsCommand(cli::Command& query, bool host_service);

}  // namespace vitalprobe::cmd
