/*
 * Maps levels to the words written in log lines and LOG_LEVEL text back to levels.
 */
#include "vitalprobe/log/level.h"

#include <string>

#include "sys/ascii.h"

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
  std::string lower = sys::ToLowerAscii(text);
  if (lower == "debug") return Level::kDebug;
  if (lower == "info") return Level::kInfo;
  // Both spellings are read, but LevelWord writes only "warning".
  if (lower == "warn" || lower == "warning") return Level::kWarning;
  if (lower == "error") return Level::kError;
  if (lower == "fatal") return Level::kFatal;
  // Unknown text falls back to info, so a mistyped setting neither silences the log nor turns on
  // debug output.
  return Level::kInfo;
}

}  // namespace vitalprobe::log
