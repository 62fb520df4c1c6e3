// The host of the vitalprobe network tests: fixed system paths below a
// temporary root, environment variables, host name and clock of its own.
// One serves the whole test binary: the code under test is given it, and it
// holds the log, which every test can read back.
//
//   TestHost& host = TestHost::Get();   // reset for each test by the fixture
//   host.vars["KUBERNETES_SERVICE_HOST"] = "127.0.0.1";
//   host.Write("/tmp/exporter_endpoint_cache.txt", "{}");
//   EXPECT_THAT(host.LogText(), HasSubstr("..."));
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "fakes/temp_dir.h"
#include "support/fake_env.h"
#include "support/files.h"

namespace vpnet_test {

using fake::TempDir;

class TestHost : public support::FakeEnv {
 public:
  static TestHost& Get();

  // Empties the root (but for the log), the variables and the log text.
  void Reset();
  // Writes a file at a fixed path (below the root), creating its folders.
  void Write(std::string_view fixed, const std::string& content) const;
  // The log lines written since the last Reset.
  std::string LogText() const;

 private:
  TestHost();
  TempDir root_;
  size_t log_offset_ = 0;
};

// Resets the host before each test.
class HostTest : public ::testing::Test {
 protected:
  void SetUp() override { TestHost::Get().Reset(); }
  TestHost& host() { return TestHost::Get(); }
};

// Helpers for files anywhere.
using support::ReadFile;
using support::WriteFile;

}  // namespace vpnet_test
