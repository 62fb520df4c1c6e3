#include "vitalprobe/config.h"

#include <yaml-cpp/yaml.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <ostream>
#include <sstream>
#include <string_view>

#include "cli/command.h"
#include "sys/ascii.h"
#include "sys/env.h"
#include "vitalprobe/log/log.h"

namespace vitalprobe {
namespace {

constexpr std::string_view kKubeConfigKey = "kubeconfigpath";

bool EndsWith(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

std::optional<std::string> ReadWhole(const std::string& path) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) return std::nullopt;
  return text.str();
}

std::optional<Config> FromJson(const std::string& text) {
  nlohmann::json doc = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (doc.is_discarded() || !(doc.is_object() || doc.is_null())) return std::nullopt;
  Config config;
  if (doc.is_null()) return config;
  for (const auto& [key, value] : doc.items()) {
    if (!sys::EqualsIgnoreCaseAscii(key, kKubeConfigKey)) continue;
    if (value.is_string()) {
      config.KubeConfigPath = value.get<std::string>();
    } else if (value.is_number() || value.is_boolean()) {
      config.KubeConfigPath = value.dump();
    }
    break;
  }
  return config;
}

std::optional<Config> FromYaml(const std::string& text) {
  YAML::Node doc;
  try {
    doc = YAML::Load(text);
  } catch (const YAML::Exception&) {
    return std::nullopt;
  }
  Config config;
  if (doc.IsNull()) return config;
  if (!doc.IsMap()) return std::nullopt;
  for (const auto& entry : doc) {
    if (!entry.first.IsScalar()) continue;
    if (!sys::EqualsIgnoreCaseAscii(entry.first.Scalar(), kKubeConfigKey)) continue;
    if (entry.second.IsScalar()) config.KubeConfigPath = entry.second.Scalar();
    break;
  }
  return config;
}

}  // namespace

Config& CurrentConfig() {
  static Config config;
  return config;
}

std::optional<Config> ReadConfigFile(const std::string& path) {
  std::optional<std::string> text = ReadWhole(path);
  if (!text) return std::nullopt;
  return EndsWith(path, ".json") ? FromJson(*text) : FromYaml(*text);
}

cli::Status InitConfig(cli::Command& cmd, const std::string& config_flag) {
  std::string path = config_flag;
  if (path.empty()) {
    std::string home = sys::Env::Default().HomeDir();
    if (home.empty()) {
      cmd.err() << "Error: $HOME is not defined\n";
      return cli::Status::Exit(1);
    }
    path = home + "/" + kDefaultConfigName;
  }
  std::optional<Config> config = ReadConfigFile(path);
  if (!config) return {};
  CurrentConfig() = *config;
  log::Log(log::Level::kInfo, "vitalprobe is using config file:" + path);
  return {};
}

}  // namespace vitalprobe
