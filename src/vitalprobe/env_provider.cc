#include "vitalprobe/env_provider.h"

#include <optional>
#include <utility>

#include "sys/env.h"
#include "vitalprobe/log/log.h"
#include "vitalprobe/mode.h"

namespace vitalprobe {
namespace {

std::string NonEmptyEnv(const char* name) {
  std::optional<std::string> value = sys::Env::Default().Getenv(name);
  return value ? *value : std::string();
}

}  // namespace

std::string GetNodeName() {
  if (std::string name = NonEmptyEnv("DS_NODE_NAME"); !name.empty()) return name;
  return NonEmptyEnv("NODE_NAME");
}

Result<std::string> GetHostName() {
  if (std::string name = GetNodeName(); !name.empty()) return name;
  if (std::string name = sys::Env::Default().Hostname(); !name.empty()) return name;
  return Result<std::string>::Failure("the host name cannot be read");
}

Result<void> EnvProvider::Initialize(const Config& config, const AuthInfo& auth,
                                     std::source_location where) {
  if (IsDebianInstall()) return {};
  KubeConfigPath = config.KubeConfigPath;
  Result<std::string> name = GetHostName();
  if (!name.ok()) {
    log::Log(log::Level::kInfo, "unable to fetch node name. error:" + name.error(), {}, where);
    return Result<void>::Failure("unable to fetch node name");
  }
  NodeName = std::move(*name);
  Auth = auth;
  ExporterTLS = !Auth.ExporterRootCAPath.empty();
  return {};
}

}  // namespace vitalprobe
