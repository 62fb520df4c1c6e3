/*
 * Works out which node the run is on and stores it with the run's paths in one record. Names are
 * tried from the environment first and the system's host name last, and an empty value counts as
 * missing at each step.
 */
#include "vitalprobe/env_provider.h"

#include <optional>
#include <utility>

#include "vitalprobe/log/log.h"
#include "vitalprobe/mode.h"

namespace vitalprobe {
namespace {

std::string NonEmptyEnv(const sys::Env& host, const char* name) {
  std::optional<std::string> value = host.Getenv(name);
  return value ? *value : std::string();
}

}  // namespace

std::string GetNodeName(const sys::Env& host) {
  if (std::string name = NonEmptyEnv(host, "DS_NODE_NAME"); !name.empty()) return name;
  return NonEmptyEnv(host, "NODE_NAME");
}

Result<std::string> GetHostName(const sys::Env& host) {
  if (std::string name = GetNodeName(host); !name.empty()) return name;
  if (std::string name = host.Hostname(); !name.empty()) return name;
  return Result<std::string>::Failure("the host name cannot be read");
}

Result<void> EnvProvider::Initialize(const sys::Env& host, const Config& config,
                                     const AuthInfo& auth, std::source_location where) {
  // Only the pointer is kept, so the host must outlive this record.
  Host = &host;
  if (IsDebianInstall(host)) return {};
  KubeConfigPath = config.KubeConfigPath;
  Result<std::string> name = GetHostName(host);
  if (!name.ok()) {
    log::Log(log::Level::kInfo, "unable to fetch node name. error:" + name.error(), {}, where);
    return Result<void>::Failure("unable to fetch node name");
  }
  NodeName = std::move(*name);
  Auth = auth;
  // True as soon as a root path was given; whether it exists is not looked at here.
  ExporterTLS = !Auth.ExporterRootCAPath.empty();
  return {};
}

}  // namespace vitalprobe
