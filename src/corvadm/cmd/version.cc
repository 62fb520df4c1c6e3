// show version: the version of corvadm and of the agent.
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "agent/debug.h"
#include "corvadm/cmd/commands.h"
#include "corvadm/utils/client.h"
#include "corvadm/utils/format.h"

// The build sets CORVADM_VERSION (src/corvadm/CMakeLists.txt).
#ifndef CORVADM_VERSION
#error "CORVADM_VERSION is not defined by the build"
#endif

namespace corvadm::cmd {
namespace {

using cli::Command;
using cli::Status;

constexpr char CorvadmVersion[] = CORVADM_VERSION;

// Pads the name to 10 columns so that the colons line up: "corvadm" has 7 letters and gets 3
// blanks before ": ".
std::string VersionRow(std::string_view program, std::string_view version) {
  return utils::PadRight(program, 10) + ": " + std::string(version) + "\n";
}

// Leftover words fail before any output. After that the corvadm row is printed even when the agent
// cannot be reached or the call fails.
Status versionShowCmdHandler(Command& cmd, const std::vector<std::string>& args,
                             const utils::AgentOptions& agent) {
  if (Status s = utils::BeginHandler(cmd, args); !s.ok()) return s;
  std::ostream& out = cmd.out();
  // Written out before connecting, as a failed connect ends the process.
  out << VersionRow("corvadm", CorvadmVersion) << std::flush;
  std::unique_ptr<utils::AgentClient> client;
  // An error comes back only for a malformed time-out variable; an agent that does not answer in
  // time ends the process inside this call.
  if (Status s = utils::ConnectAgent(agent, &client); !s.ok()) return s;
  auto reply = agent::DebugSvc(client->conn()).VersionGet(client->NewCallContext(), {});
  if (!reply.ok()) return utils::CallFailed("Getting corvald version failed", reply.status());
  out << VersionRow("corvald", reply->version());
  return {};
}

}  // namespace

void RegisterVersionCommands(Command& show, const AgentRef& agent) {
  Command& version =
      show.AddCommand("version", "Show version information", "Display corvadm and corvald version");
  // The start-up hook settles the address and time-outs before the handler runs, so agent must not
  // be read during registration.
  version.SetHandler(Bind(agent, versionShowCmdHandler));
}

}  // namespace corvadm::cmd
