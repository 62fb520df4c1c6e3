/*
 * Checks both conversions of a level: text to Level without regard to case, with info for whatever
 * is not recognised, and Level to its word, with "unknown" for the numbers just outside 1 to 5.
 */
#include "vitalprobe/log/level.h"

#include <gtest/gtest.h>

#include <vector>

namespace vitalprobe::log {
namespace {

TEST(LevelTest, ParsesLogLevelTexts) {
  // White space is not trimmed and numbers are not read: " debug" and "5" both end as info.
  const std::vector<std::pair<const char*, Level>> cases = {
      {"debug", Level::kDebug},  {"Debug", Level::kDebug},     {"DEBUG", Level::kDebug},
      {"info", Level::kInfo},    {"warn", Level::kWarning},    {"WARNING", Level::kWarning},
      {"error", Level::kError},  {"Fatal", Level::kFatal},     {"trace", Level::kInfo},
      {"panic", Level::kInfo},   {"", Level::kInfo},           {" debug", Level::kInfo},
      {"5", Level::kInfo},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(ParseLogLevel(text), want) << "'" << text << "'";
}

TEST(LevelTest, WordsOfLevels) {
  const std::vector<std::pair<int, const char*>> cases = {
      {1, "fatal"}, {2, "error"}, {3, "warning"}, {4, "info"}, {5, "debug"},
      {0, "unknown"}, {6, "unknown"},
  };
  for (const auto& [number, want] : cases) {
    EXPECT_EQ(LevelWord(static_cast<Level>(number)), want) << number;
  }
}

}  // namespace
}  // namespace vitalprobe::log
