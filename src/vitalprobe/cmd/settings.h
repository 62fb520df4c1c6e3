// What one run of the command tree carries from start-up to its check: the
// value of --config and the configuration that the hook read from that file,
// and what every check's options share. Each tree has its own, so the tree can
// be built and run more than once in a process.
#pragma once

#include <memory>
#include <string>

#include "sys/env.h"
#include "vitalprobe/config.h"
#include "vitalprobe/http/auth_info.h"

namespace vitalprobe::cmd {

struct RunSettings {
  explicit RunSettings(const sys::Env& host) : host(host) {}

  const sys::Env& host;     // outlives the tree
  std::string config_flag;  // --config
  Config config;            // filled by the configuration hook
};

using SettingsRef = std::shared_ptr<RunSettings>;
using ConstSettingsRef = std::shared_ptr<const RunSettings>;

// The options every check binds its flags to: the run's settings, --address
// and the path flags (the latter registered only outside host-service mode).
// Whether a flag was given stays the command's to say (cli::Command::Given).
struct CheckOptions {
  ConstSettingsRef run;
  std::string address;
  AuthInfo auth;
};

}  // namespace vitalprobe::cmd
