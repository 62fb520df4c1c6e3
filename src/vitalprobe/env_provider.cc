#include "vitalprobe/env_provider.h"

#include <optional>
#include <string_view>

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
  if (!cmd.Given(name)) return {};
  return cmd.LookupFlag(name)->Get<std::string>();
}

}  // namespace

std::string GetNodeName() {
  if (std::string name = NonEmptyEnv("DS_NODE_NAME"); !name.empty()) return name;
  return NonEmptyEnv("NODE_NAME");
}

bool GetHostName(std::string& name, std::string& error) {
  name = GetNodeName();
  if (!name.empty()) return true;
  name = sys::Env::Default().Hostname();
  if (!name.empty()) return true;
  error = "the host name cannot be read";
  return false;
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

std::string EnvProvider::Initialize(cli::Command& cmd, std::source_location where) {
  Command = &cmd;
  if (IsDebianInstall()) return {};
  KubeConfigPath = CurrentConfig().KubeConfigPath;
  std::string error;
  if (!GetHostName(NodeName, error)) {
    log::Log(log::Level::kInfo, "unable to fetch node name. error:" + error, {}, where);
    return "unable to fetch node name";
  }
  Auth = FetchAuthInfo(cmd);
  ExporterTLS = !Auth.ExporterRootCAPath.empty();
  return {};
}

}  // namespace vitalprobe
