// The root of the command tree: the banner, the persistent address flags,
// the start-up hook, and the run of one command line.
#pragma once

#include <memory>
#include <string>

#include "cli/command.h"
#include "cli/status.h"
#include "corvadm/utils/client.h"
#include "sys/env.h"

namespace corvadm::cmd {

// The root's options: its three persistent flags, and what the start-up hook
// settles from them and the environment for every connection of the run.
struct RootOptions {
  explicit RootOptions(const sys::Env& host) : host(host) { agent.host = &host; }

  const sys::Env& host;  // outlives the tree
  std::string node_svc_ip;
  std::string node_svc_port;
  std::string node_svc_socket;
  utils::AgentOptions agent;
};

// The whole tree: root, groups and every family's commands, each family
// with options of its own. A tree holds all its state, so any number can be
// built, one after the other or side by side; each is meant to run once.
std::unique_ptr<cli::Command> NewRootCommand(const sys::Env& host);

// The start-up hook: the socket path when that file exists, else the host
// of its flag and the port of CRV_GRPC_PORT (when set and not empty) or of
// its flag; then the time-out variables.
cli::Status initConfig(RootOptions& opts);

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

// Runs a new tree on `host` over the process arguments: 0 on success and
// after help, 1 after any error.
int Execute(const sys::Env& host, int argc, char** argv);

}  // namespace corvadm::cmd
