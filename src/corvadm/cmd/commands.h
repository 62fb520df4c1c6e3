// How the command families hang their commands on the tree. root.cc builds
// the root and the group commands and calls every function below once per
// tree, before the arguments are read. Each family registers its commands
// under the groups it is given, with an options struct of its own: the
// flags bind to its members, and its checks and handlers take it
// explicitly (Bind). The struct lives as long as the tree; it reaches the
// agent through the root's options, which the start-up hook settles. The
// help lists children by name, so the order of registration is free.
#pragma once

#include <memory>

#include "cli/bind.h"
#include "cli/command.h"
#include "corvadm/utils/client.h"

namespace corvadm::cmd {

// The root's agent options, shared by every family of one tree.
using AgentRef = std::shared_ptr<const utils::AgentOptions>;

// The families call cli::Bind unqualified.
using cli::Bind;

// show gpu, with all, statistics, compute-partition, bad-page, cper-records.
void RegisterGPUShowCommands(cli::Command& show, const AgentRef& agent);

// debug update gpu and its reset subcommand.
void RegisterGPUUpdateCommands(cli::Command& debug_update, const AgentRef& agent);

// show gpu-watch (all, statistics), debug create gpu-watch,
// debug delete gpu-watch, debug gpu-watch subscribe.
void RegisterGPUWatchCommands(cli::Command& show, cli::Command& debug_create,
                              cli::Command& debug_delete, cli::Command& debug_gpu_watch,
                              const AgentRef& agent);

// show events, debug create event, debug events subscribe.
void RegisterEventCommands(cli::Command& show, cli::Command& debug_create,
                           cli::Command& debug_events, const AgentRef& agent);

// show trace-level and debug trace.
void RegisterSystemCommands(cli::Command& show, cli::Command& debug, const AgentRef& agent);

// show device topology.
void RegisterTopologyCommands(cli::Command& show_device, const AgentRef& agent);

// show version.
void RegisterVersionCommands(cli::Command& show, const AgentRef& agent);

}  // namespace corvadm::cmd
