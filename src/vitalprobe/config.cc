#include "vitalprobe/config.h"

#include <sys/stat.h>
#include <yaml-cpp/yaml.h>

#include <limits>
#include <nlohmann/json.hpp>
#include <ostream>
#include <regex>
#include <set>
#include <string_view>
#include <utility>

#include "cli/command.h"
#include "sys/ascii.h"
#include "sys/env.h"
#include "sys/file.h"
#include "vitalprobe/log/log.h"

namespace vitalprobe {
namespace {

constexpr std::string_view kKubeConfigKey = "kubeconfigpath";

bool EndsWith(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

// The whole of a regular file, through links; opened without waiting, so a
// FIFO put there is refused rather than waited on.
std::optional<std::string> ReadWhole(const std::string& path) {
  sys::UniqueFd fd = sys::OpenForReading(path, sys::Links::kFollow, sys::Opening::kNonBlocking);
  struct stat st;
  if (!fd.valid() || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  std::string text;
  if (sys::ReadAll(fd.get(), std::numeric_limits<size_t>::max(), &text).kind !=
      sys::ReadStatus::kOk) {
    return std::nullopt;
  }
  return text;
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

// yaml-cpp takes a quoted text left open at the end of the input as ended
// there when a line break comes last; without the final line breaks it
// reports the open text as it should.
bool OpenQuoteAtEnd(std::string_view text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.remove_suffix(1);
  try {
    YAML::Load(std::string(text));
  } catch (const YAML::Exception&) {
    return true;
  }
  return false;
}

// A plain scalar that reads as another kind than text (YAML 1.2 core schema).
bool PlainReadsAsNonText(const std::string& s) {
  static const std::regex kNonText(
      "null|Null|NULL|~|true|True|TRUE|false|False|FALSE|"
      "[-+]?[0-9]+|0o[0-7]+|0x[0-9a-fA-F]+|"
      "[-+]?(\\.[0-9]+|[0-9]+(\\.[0-9]*)?)([eE][-+]?[0-9]+)?|"
      "[-+]?\\.(inf|Inf|INF)|\\.(nan|NaN|NAN)");
  return std::regex_match(s, kNonText);
}

// The identity of a mapping key: its text, marked by whether it reads as text.
std::string KeyIdentity(const YAML::Node& key) {
  if (key.IsNull()) return "n";
  const bool text = key.Tag() != "?" || !PlainReadsAsNonText(key.Scalar());
  return (text ? "s" : "v") + key.Scalar();
}

// True when some mapping of the document gives one key twice, which YAML
// does not allow. Keys that are collections are not compared.
bool HasDuplicateKey(const YAML::Node& node) {
  if (node.IsSequence()) {
    for (const auto& item : node) {
      if (HasDuplicateKey(item)) return true;
    }
    return false;
  }
  if (!node.IsMap()) return false;
  std::set<std::string> keys;
  for (const auto& entry : node) {
    if ((entry.first.IsScalar() || entry.first.IsNull()) &&
        !keys.insert(KeyIdentity(entry.first)).second) {
      return true;
    }
    if (HasDuplicateKey(entry.second)) return true;
  }
  return false;
}

std::optional<Config> FromYaml(const std::string& text) {
  YAML::Node doc;
  try {
    doc = YAML::Load(text);
  } catch (const YAML::Exception&) {
    return std::nullopt;
  }
  if (OpenQuoteAtEnd(text) || HasDuplicateKey(doc)) return std::nullopt;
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

std::optional<Config> ReadConfigFile(const std::string& path) {
  std::optional<std::string> text = ReadWhole(path);
  if (!text) return std::nullopt;
  return EndsWith(path, ".json") ? FromJson(*text) : FromYaml(*text);
}

cli::Status InitConfig(cli::Command& cmd, const sys::Env& host, const std::string& config_flag,
                       Config* config) {
  *config = {};
  std::string path = config_flag;
  if (path.empty()) {
    std::string home = host.HomeDir();
    if (home.empty()) {
      cmd.err() << "Error: $HOME is not defined\n";
      return cli::Status::Exit(1);
    }
    path = home + "/" + kDefaultConfigName;
  }
  std::optional<Config> read = ReadConfigFile(path);
  if (!read) return {};
  *config = std::move(*read);
  log::Log(log::Level::kInfo, "vitalprobe is using config file:" + path);
  return {};
}

}  // namespace vitalprobe
