// The command tree of vitalprobe: the root with --config and its
// configuration hook, the query group and the three checks.
#pragma once

#include <memory>

#include "cli/command.h"
#include "vitalprobe/cmd/settings.h"

namespace vitalprobe::cmd {

// Builds the tree, whose flags and hook fill `settings`. The mode is tested
// once here: in host-service mode the Kubernetes-only flags are not
// registered.
std::unique_ptr<cli::Command> NewRootCommand(const SettingsRef& settings);

// Adds the root's --config flag, bound to settings->config_flag.
void AddConfigFlag(cli::Command& root, const SettingsRef& settings);

}  // namespace vitalprobe::cmd
