// Per-run settings that every check fills first: the Kubernetes client's
// kubeconfig, this node's name and the paths for authenticated queries.
#pragma once

#include <source_location>
#include <string>

#include "sys/env.h"
#include "vitalprobe/config.h"
#include "vitalprobe/http/auth_info.h"
#include "vitalprobe/result.h"

namespace vitalprobe {

// In host-service mode only the host is set.
struct EnvProvider {
  const sys::Env* Host = nullptr;  // the host of the run
  std::string KubeConfigPath;
  std::string NodeName;
  bool ExporterTLS = false;
  AuthInfo Auth;

  // Fills the record from the host, the run's configuration and the path
  // flags of the check being run (`auth`: each empty unless given to that
  // check). Fails with "unable to fetch node name", logged at the caller's
  // position.
  Result<void> Initialize(const sys::Env& host, const Config& config, const AuthInfo& auth,
                          std::source_location where = std::source_location::current());
};

// DS_NODE_NAME, else NODE_NAME, else "".
std::string GetNodeName(const sys::Env& host);
// GetNodeName, else the host name; an error when neither can be read.
Result<std::string> GetHostName(const sys::Env& host);

}  // namespace vitalprobe
