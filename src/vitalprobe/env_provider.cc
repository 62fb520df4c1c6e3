/*
 * Collects what a check needs to know of its surroundings: node name, kubeconfig path, credential
 * paths and the TLS setting. Initialize fills the provider from the current configuration, the
 * environment and the command's flags, so InitConfig has to run first for a configured path to be
 * seen.
 */
#include "vitalprobe/env_provider.h"

#include <optional>
#include <string_view>
#include <utility>

#include "cli/command.h"
#include "sys/env.h"
#include "vitalprobe/config.h"
#include "vitalprobe/log/log.h"
#include "vitalprobe/mode.h"

namespace vitalprobe {
namespace {

std::string NonEmptyEnv(const char* name) {
  std::optional<std::string> value = sys::Env::Default().Getenv(name);
  return value ? *value : std::string();
}

// The flag's value when it was given to `cmd`, else "".
std::string GivenText(const cli::Command& cmd, std::string_view name) {
  // A flag that was not given yields "", even if it has a default value.
  if (!cmd.Given(name)) return {};
  return cmd.LookupFlag(name)->Get<std::string>();
}

}  // namespace

std::string GetNodeName() {
  // A variable that is set but empty counts as unset, so the lookup falls through to NODE_NAME.
  if (std::string name = NonEmptyEnv("DS_NODE_NAME"); !name.empty()) return name;
  return NonEmptyEnv("NODE_NAME");
}

Result<std::string> GetHostName() {
  if (std::string name = GetNodeName(); !name.empty()) return name;
  if (std::string name = sys::Env::Default().Hostname(); !name.empty()) return name;
  return Result<std::string>::Failure("the host name cannot be read");
}

AuthInfo FetchAuthInfo(const cli::Command& cmd) {
  AuthInfo auth;
  auth.ExporterRootCAPath = GivenText(cmd, "exporter-root-ca");
  auth.ExporterBearerTokenPath = GivenText(cmd, "exporter-bearer-token");
  auth.ClientCertPath = GivenText(cmd, "client-cert");
  auth.PrometheusBearerTokenPath = GivenText(cmd, "prometheus-bearer-token");
  auth.PrometheusRootCAPath = GivenText(cmd, "prometheus-root-ca");
  return auth;
}

Result<void> EnvProvider::Initialize(cli::Command& cmd, std::source_location where) {
  // Set ahead of the early return, so it holds in both modes; in host-service mode the other
  // fields stay untouched.
  Command = &cmd;
  if (IsDebianInstall()) return {};
  KubeConfigPath = CurrentConfig().KubeConfigPath;
  Result<std::string> name = GetHostName();
  if (!name.ok()) {
    log::Log(log::Level::kInfo, "unable to fetch node name. error:" + name.error(), {}, where);
    return Result<void>::Failure("unable to fetch node name");
  }
  NodeName = std::move(*name);
  Auth = FetchAuthInfo(cmd);
  // Giving a root CA path is what turns TLS on.
  ExporterTLS = !Auth.ExporterRootCAPath.empty();
  return {};
}

}  // namespace vitalprobe
