// The command tree of vitalprobe: the root with --config and its
// configuration hook, the query group and the three checks.
#pragma once

#include <memory>

#include "cli/command.h"

namespace vitalprobe::cmd {

// Builds the tree. The mode is tested once here: in host-service mode the
// Kubernetes-only flags are not registered. Flag values live in the tree, so
// build it once per run.
std::unique_ptr<cli::Command> NewRootCommand();

// Adds the root's --config flag.
void AddConfigFlag(cli::Command& root);

}  // namespace vitalprobe::cmd
