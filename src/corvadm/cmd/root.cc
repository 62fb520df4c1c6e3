#include "corvadm/cmd/root.h"

#include <sys/stat.h>

#include <cstdlib>
#include <string>

#include "cli/execute.h"
#include "corvadm/cmd/commands.h"
#include "corvadm/utils/client.h"

namespace corvadm::cmd {
namespace {

constexpr char kBanner[] =
    "\n----------------------\n"
    " ZEL GPU CLI \n"
    "----------------------\n";

// The values of the root's persistent flags; initConfig copies them into
// the agent's address.
std::string nodeSvcIP;
std::string nodeSvcPort;
std::string nodeSvcSocket;

void AddAddressFlags(cli::Command& root) {
  cli::FlagSet& flags = root.PersistentFlags();
  flags.String("node-svc-ip", '\0', &nodeSvcIP, utils::kDefaultHost, "Remote node's service URL");
  flags.String("node-svc-port", '\0', &nodeSvcPort, utils::kDefaultPort,
               "Remote node's service port");
  flags.String("node-svc-socket", '\0', &nodeSvcSocket, utils::kDefaultSocketPath,
               "Unix socket path for GPU agent connection");
}

}  // namespace

cli::Status initConfig(cli::Command&) {
  utils::AgentAddress& address = utils::Address();
  address.socket_path = nodeSvcSocket;
  struct stat info;
  if (!address.socket_path.empty() && ::stat(address.socket_path.c_str(), &info) == 0) {
    return {};
  }
  address.socket_path.clear();
  address.host = nodeSvcIP;
  address.port = nodeSvcPort;
  return {};
}

std::unique_ptr<cli::Command> NewRootCommand() {
  auto root = std::make_unique<cli::Command>("corvadm", "GPU CLI", kBanner);
  AddAddressFlags(*root);
  root->SetConfigHook(initConfig);

  ShowGroups show = AddShowGroups(*root);
  DebugGroups debug = AddDebugGroups(*root);
  RegisterGPUShowCommands(show.show);
  RegisterGPUUpdateCommands(debug.update);
  RegisterGPUWatchCommands(show.show, debug.create, debug.remove, debug.gpu_watch);
  RegisterEventCommands(show.show, debug.create, debug.events);
  RegisterSystemCommands(show.show, debug.debug);
  RegisterTopologyCommands(show.device);
  RegisterVersionCommands(show.show);
  return root;
}

void Execute(int argc, char** argv) {
  std::unique_ptr<cli::Command> root = NewRootCommand();
  if (cli::Execute(*root, argc, argv) != 0) std::exit(1);
}

}  // namespace corvadm::cmd
