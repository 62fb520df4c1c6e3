/*
 * Builds the command tree and runs one command line over it. Flag parsing fills a shared options
 * record, the start-up hook turns those texts into one agent address, and the commands get at that
 * address through the handle passed to each Register call. The address is therefore settled only
 * once the hook has run, not while the tree is being built.
 */
#include "corvadm/cmd/root.h"

#include <optional>
#include <string>

#include "cli/execute.h"
#include "corvadm/cmd/commands.h"
#include "corvadm/utils/client.h"
#include "sys/file.h"

namespace corvadm::cmd {
namespace {

constexpr char kBanner[] =
    "\n----------------------\n"
    " ZEL GPU CLI \n"
    "----------------------\n";

// The flags keep pointers into opts, so it must stay at the same place in memory for as long as
// the root can parse.
void AddAddressFlags(cli::Command& root, RootOptions& opts) {
  cli::FlagSet& flags = root.PersistentFlags();
  flags.String("node-svc-ip", '\0', &opts.node_svc_ip, utils::kDefaultHost,
               "Remote node's service URL");
  flags.String("node-svc-port", '\0', &opts.node_svc_port, utils::kDefaultPort,
               "Remote node's service port");
  flags.String("node-svc-socket", '\0', &opts.node_svc_socket, utils::kDefaultSocketPath,
               "Unix socket path for GPU agent connection");
}

}  // namespace

cli::Status initConfig(RootOptions& opts) {
  utils::AgentAddress& address = opts.agent.address;
  address = utils::AgentAddress();
  address.socket_path = opts.node_svc_socket;
  if (!sys::PathExists(address.socket_path, sys::Links::kFollow)) {
    // An empty path leaves host and port as the only target; on the socket branch those two keep
    // their freshly reset values.
    address.socket_path.clear();
    address.host = opts.node_svc_ip;
    std::optional<std::string> port = opts.host.Getenv("CRV_GRPC_PORT");
    // The variable beats even a port flag given explicitly: CRV_GRPC_PORT=6000 with
    // --node-svc-port 7000 gives 6000.
    address.port = port && !port->empty() ? *port : opts.node_svc_port;
  }
  utils::ReadTimeouts(&opts.agent);
  return {};
}

std::unique_ptr<cli::Command> NewRootCommand(const sys::Env& host) {
  auto root = std::make_unique<cli::Command>("corvadm", "GPU CLI", kBanner);
  auto opts = std::make_shared<RootOptions>(host);
  AddAddressFlags(*root, *opts);
  // Capturing the shared pointer by value keeps the options alive after this function returns.
  root->SetConfigHook([opts](cli::Command&) { return initConfig(*opts); });
  AgentRef agent(opts, &opts->agent);

  ShowGroups show = AddShowGroups(*root);
  DebugGroups debug = AddDebugGroups(*root);
  RegisterGPUShowCommands(show.show, agent);
  RegisterGPUUpdateCommands(debug.update, agent);
  RegisterGPUWatchCommands(show.show, debug.create, debug.remove, debug.gpu_watch, agent);
  RegisterEventCommands(show.show, debug.create, debug.events, agent);
  RegisterSystemCommands(show.show, debug.debug, agent);
  RegisterTopologyCommands(show.device, agent);
  RegisterVersionCommands(show.show, agent);
  return root;
}

int Execute(const sys::Env& host, int argc, char** argv) {
  // The temporary tree lives until the full expression ends, so it outlasts the run.
  return cli::Execute(*NewRootCommand(host), argc, argv);
}

}  // namespace corvadm::cmd
