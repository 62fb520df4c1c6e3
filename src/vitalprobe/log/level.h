// Log levels of vitalprobe, by number: 1 fatal up to 5 debug.
#pragma once

#include <string_view>

namespace vitalprobe::log {

enum class Level : int { kFatal = 1, kError = 2, kWarning = 3, kInfo = 4, kDebug = 5 };

// "fatal", "error", "warning", "info", "debug"; "unknown" for any other number.
std::string_view LevelWord(Level level);

// The level of a LOG_LEVEL value, letter case ignored; info for any text it
// does not know.
Level ParseLogLevel(std::string_view text);

}  // namespace vitalprobe::log
