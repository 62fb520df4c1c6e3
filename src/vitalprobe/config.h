// The optional configuration file of vitalprobe: given with --config, or the
// default file in the home directory. Only the key kubeConfigPath (letter
// case ignored) is read; environment variables do not override it.
#pragma once

#include <optional>
#include <string>

#include "cli/status.h"
#include "sys/env.h"

namespace cli {
class Command;
}

namespace vitalprobe {

// The default file's name in the home directory.
inline constexpr char kDefaultConfigName[] = ".vitalprobe.yaml";

struct Config {
  std::string KubeConfigPath;  // empty when the key is absent
};

// Reads a configuration file: JSON when the name ends in ".json", else YAML.
// Nothing when the file cannot be read or parsed.
std::optional<Config> ReadConfigFile(const std::string& path);

// The configuration hook, run once before a check on `host`: reads the file
// into *config. `config_flag` is the value of --config. Without it the file is the
// default one in the home directory; when that cannot be determined, "Error:
// <reason>" goes to standard error and the run ends with status 1. A file
// that cannot be read is ignored and leaves *config empty.
cli::Status InitConfig(cli::Command& cmd, const sys::Env& host, const std::string& config_flag,
                       Config* config);

}  // namespace vitalprobe
