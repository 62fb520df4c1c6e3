#include "vitalprobe/log/log.h"

#include <gtest/gtest.h>

#include <string>

#include "test_env.h"

namespace vitalprobe::log {
namespace {

using vplog_test::FakeEnv;
using vplog_test::ReadFile;
using vplog_test::TempDir;

// The process-wide log: opened once, it records where it was called from.
TEST(ProcessLogTest, OpensOnceAndRecordsTheCaller) {
  TempDir dir;
  FakeEnv env(dir.path());
  Init(env);
  Settings elsewhere;
  elsewhere.file_name = "other.log";
  Init(env, elsewhere);  // later calls do nothing
  const int line = __LINE__ + 1;
  Log(Level::kInfo, "endpoint", {{"url", "http://127.0.0.1:5000"}});
  Close();

  std::string text = ReadFile(dir / "var/log/vitalprobe.log");
  EXPECT_NE(text.find(" msg=endpoint url=\"http://127.0.0.1:5000\" func=\"log_test.cc:" +
                      std::to_string(line) + "\"\n"),
            std::string::npos)
      << text;
  EXPECT_FALSE(vplog_test::fs::exists(dir / "var/log/other.log"));
}

}  // namespace
}  // namespace vitalprobe::log
