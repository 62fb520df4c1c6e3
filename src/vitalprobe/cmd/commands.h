// The command families of vitalprobe, each registered under `query`. Each
// check binds its flags to an options struct of its own (CheckOptions and
// the check's own values), which its handler takes explicitly.
#pragma once

#include "cli/command.h"
#include "vitalprobe/cmd/settings.h"

namespace vitalprobe::cmd {

// `host_service` is the mode at start-up: the Kubernetes-only flags are
// registered only when it is false. `run` is the tree's settings.
void RegisterCounterMetricCommand(cli::Command& query, bool host_service,
                                  const ConstSettingsRef& run);
void RegisterGaugeMetricCommand(cli::Command& query, bool host_service,
                                const ConstSettingsRef& run);
void RegisterInbandRasErrorsCommand(cli::Command& query, bool host_service,
                                    const ConstSettingsRef& run);

}  // namespace vitalprobe::cmd
