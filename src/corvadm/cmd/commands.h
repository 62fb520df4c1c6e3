// How the command families hang their commands on the tree. root.cc builds
// the root and the group commands and calls every function below once, at
// start-up, before the arguments are read. Each family registers its
// commands, their flags, checks and handlers under the groups it is given;
// the help lists children by name, so the order of registration is free.
#pragma once

#include "cli/command.h"

namespace corvadm::cmd {

// show gpu, with all, statistics, compute-partition, bad-page, cper-records.
void RegisterGPUShowCommands(cli::Command& show);

// debug update gpu and its reset subcommand.
void RegisterGPUUpdateCommands(cli::Command& debug_update);

// show gpu-watch (all, statistics), debug create gpu-watch,
// debug delete gpu-watch, debug gpu-watch subscribe.
void RegisterGPUWatchCommands(cli::Command& show, cli::Command& debug_create,
                              cli::Command& debug_delete, cli::Command& debug_gpu_watch);

// show events, debug create event, debug events subscribe.
void RegisterEventCommands(cli::Command& show, cli::Command& debug_create,
                           cli::Command& debug_events);

// show trace-level and debug trace.
void RegisterSystemCommands(cli::Command& show, cli::Command& debug);

// show device topology.
void RegisterTopologyCommands(cli::Command& show_device);

// show version.
void RegisterVersionCommands(cli::Command& show);

}  // namespace corvadm::cmd
