// Runs of the built corvadm against the simulated agent, shared by the
// corvadm end-to-end tests. Every run names its socket with
// --node-svc-socket (a temporary path, or "" for TCP), so no test reaches the
// host's own agent socket.
//
//   class MyTest : public corvadm_e2e::AgentTest {};
//   TEST_F(MyTest, Lists) {
//     agent().Script("/zelgpu.GPUSvc/GPUGet", fake::Reply(reply));
//     ExpectOutput({"show", "gpu"}, corvadm_e2e::Fixture("show_gpu.txt"));
//   }
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "fakes/agent/fake_agent.h"
#include "fakes/run.h"
#include "fakes/temp_dir.h"

namespace corvadm_e2e {

// The path of the built program.
const std::string& CorvadmBin();

// The whole file; fails the test when it cannot be read.
std::string ReadFile(const std::string& path);

// A file of the calling test's fixtures/ folder (FIXTURES is set per test
// binary).
#ifdef FIXTURES
inline std::string Fixture(const std::string& name) {
  return ReadFile(std::string(FIXTURES) + "/" + name);
}
#endif

// The words with one blank between them, for traces.
std::string Join(const std::vector<std::string>& words);

// The 16 bytes of canonical UUID text.
std::string IdBytes(std::string_view text);

using fake::TempDir;

// A loopback TCP port on which nothing listens (taken and released).
int UnusedLoopbackPort();

// corvadm with exactly these arguments and environment, bounded in time.
fake::RunResult RunCorvadm(const std::vector<std::string>& args,
                           const std::vector<std::string>& env = {},
                           std::chrono::milliseconds timeout = std::chrono::seconds(20));

// A check of a command's words that fails before any call: the words after
// the command, and the error text.
struct UsageCase {
  std::vector<std::string> args;
  std::string error;
};

// A fake agent on a Unix socket in a temporary folder.
class AgentTest : public ::testing::Test {
 protected:
  void SetUp() override;

  fake::FakeAgent& agent() { return agent_; }
  const std::string& socket() const { return socket_; }
  const TempDir& dir() const { return dir_; }

  // corvadm args... --node-svc-socket <the agent's socket>.
  fake::RunResult Corvadm(std::vector<std::string> args, const std::vector<std::string>& env = {});

  // Corvadm(args) succeeds, prints `expected` and nothing on standard error.
  void ExpectOutput(const std::vector<std::string>& args, const std::string& expected);

  // Corvadm(command + c.args) of each case fails: status 1, nothing on
  // standard output, "Error: <c.error>" and the command's usage on standard
  // error.
  void ExpectUsageErrors(const std::vector<std::string>& command,
                         std::span<const UsageCase> cases);

 private:
  TempDir dir_;
  std::string socket_;
  fake::FakeAgent agent_;
};

}  // namespace corvadm_e2e
