/*
 * Checks how LOG_LEVEL filters what the logger writes, and that lines reach the console stream
 * when no file can be opened. The environment is filled in before the logger is built, since the
 * constructor may already write a line announcing the level.
 */
#include "vitalprobe/log/logger.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "test_env.h"

namespace vitalprobe::log {
namespace {

using vplog_test::FakeEnv;
using vplog_test::Lines;
using vplog_test::ReadFile;
using vplog_test::ScopedTz;
using vplog_test::TempDir;

struct LevelCase {
  std::optional<std::string> log_level;  // nothing: not set
  std::vector<std::string> want;         // msg= parts of the lines written
};

TEST(LoggerTest, LogLevelDecidesWhatIsWritten) {
  ScopedTz tz("UTC0");
  // A non-empty LOG_LEVEL is announced with the level it was resolved to, so "trace" is reported
  // as info. The announcement is itself filtered: from warning upwards it is dropped along with
  // both test lines, which leaves nothing.
  const std::vector<LevelCase> cases = {
      {std::nullopt, {"msg=checked"}},
      {"", {"msg=checked"}},
      {"info", {"msg=\"Log level set to: info\"", "msg=checked"}},
      {"Debug", {"msg=\"Log level set to: debug\"", "msg=checked", "msg=detail"}},
      {"trace", {"msg=\"Log level set to: info\"", "msg=checked"}},
      {"WARNING", {}},
      {"error", {}},
      {"fatal", {}},
  };
  for (const LevelCase& c : cases) {
    SCOPED_TRACE(c.log_level.value_or("(unset)"));
    TempDir dir;
    FakeEnv env(dir.path());
    if (c.log_level) env.vars["LOG_LEVEL"] = *c.log_level;
    {
      EnhancedLogger logger(Settings{}, env, nullptr);
      logger.Log(Level::kInfo, "checked", {}, {"check.cc", 3});
      logger.Log(Level::kDebug, "detail", {}, {"check.cc", 4});
    }
    std::vector<std::string> lines = Lines(ReadFile(dir / "var/log/vitalprobe.log"));
    ASSERT_EQ(lines.size(), c.want.size());
    for (size_t i = 0; i < lines.size(); ++i) {
      EXPECT_EQ(lines[i].rfind("time=\"2025-03-04T10:11:12Z\" level=", 0), 0u) << lines[i];
      // The spaces on both sides make the whole msg part match; one always follows, because func
      // comes after it.
      EXPECT_NE(lines[i].find(" " + c.want[i] + " "), std::string::npos) << lines[i];
      EXPECT_NE(lines[i].find(" func=\""), std::string::npos) << lines[i];
    }
  }
}

TEST(LoggerTest, LinesGoToTheConsoleWhenNoFileOpens) {
  TempDir dir;
  FakeEnv env(dir.path());
  // The plain file blocks the default folder, and with fallbacks off only the console remains.
  vplog_test::WriteFile(dir / "var", "not a folder");
  Settings settings;
  settings.fallbacks = false;
  std::FILE* console = std::tmpfile();
  ASSERT_NE(console, nullptr);
  EnhancedLogger logger(settings, env, console);
  logger.Log(Level::kInfo, "one", {}, {});
  logger.Log(Level::kInfo, "two", {}, {});
  std::rewind(console);
  char buf[512] = {};
  size_t n = std::fread(buf, 1, sizeof buf - 1, console);
  std::fclose(console);
  std::vector<std::string> lines = Lines(std::string(buf, n));
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[0].find("msg=one"), std::string::npos);
  EXPECT_NE(lines[1].find("msg=two"), std::string::npos);
}

}  // namespace
}  // namespace vitalprobe::log
