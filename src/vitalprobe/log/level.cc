#include "vitalprobe/log/level.h"

#include <algorithm>
#include <cctype>
#include <string>

namespace vitalprobe::log {

std::string_view LevelWord(Level level) {
  switch (level) {
    case Level::kFatal: return "fatal";
    case Level::kError: return "error";
    case Level::kWarning: return "warning";
    case Level::kInfo: return "info";
    case Level::kDebug: return "debug";
  }
  return "unknown";
}

Level ParseLogLevel(std::string_view text) {
  std::string lower(text);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (lower == "debug") return Level::kDebug;
  if (lower == "info") return Level::kInfo;
  if (lower == "warn" || lower == "warning") return Level::kWarning;
  if (lower == "error") return Level::kError;
  if (lower == "fatal") return Level::kFatal;
  return Level::kInfo;
}

}  // namespace vitalprobe::log
