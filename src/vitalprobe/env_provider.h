// Per-run settings that every check fills first: the Kubernetes client's
// kubeconfig, this node's name and the paths for authenticated queries.
#pragma once

#include <source_location>
#include <string>

#include "vitalprobe/result.h"

namespace cli {
class Command;
}

namespace vitalprobe {

// Paths of certificate and token files; an empty path was not given.
struct AuthInfo {
  std::string ExporterRootCAPath;
  std::string ExporterBearerTokenPath;
  std::string ClientCertPath;
  std::string PrometheusBearerTokenPath;
  std::string PrometheusRootCAPath;
};

// In host-service mode only `command` is set.
struct EnvProvider {
  std::string KubeConfigPath;
  std::string NodeName;
  bool ExporterTLS = false;
  AuthInfo Auth;
  cli::Command* Command = nullptr;  // the command being run

  // Fills the record for `cmd`. Fails with "unable to fetch node name", logged
  // at the caller's position.
  Result<void> Initialize(cli::Command& cmd,
                          std::source_location where = std::source_location::current());
};

// DS_NODE_NAME, else NODE_NAME, else "".
std::string GetNodeName();
// GetNodeName, else the host name; an error when neither can be read.
Result<std::string> GetHostName();
// The five path flags of `cmd`, each empty unless given to this command.
AuthInfo FetchAuthInfo(const cli::Command& cmd);

}  // namespace vitalprobe
