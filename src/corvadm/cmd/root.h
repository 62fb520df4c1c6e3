// The root of the command tree: the banner, the persistent address flags,
// the start-up hook, and the run of one command line.
#pragma once

#include <memory>

#include "cli/command.h"
#include "cli/status.h"

namespace corvadm::cmd {

// The whole tree: root, groups and every family's commands. Flags are bound
// to process-wide values, so build it once per process.
std::unique_ptr<cli::Command> NewRootCommand();

// The start-up hook: the socket path when that file exists, else the host
// and port of the flags.
cli::Status initConfig(cli::Command& cmd);

// The group commands, which only print their help (show.cc, debug.cc).
struct ShowGroups {
  cli::Command& show;
  cli::Command& device;  // show device
};
ShowGroups AddShowGroups(cli::Command& root);

struct DebugGroups {
  cli::Command& debug;
  cli::Command& create;     // debug create
  cli::Command& update;     // debug update
  cli::Command& remove;     // debug delete
  cli::Command& events;     // debug events
  cli::Command& gpu_watch;  // debug gpu-watch
};
DebugGroups AddDebugGroups(cli::Command& root);

// Runs the tree over the process arguments. Returns on success; on any error
// the process ends with status 1.
void Execute(int argc, char** argv);

}  // namespace corvadm::cmd
