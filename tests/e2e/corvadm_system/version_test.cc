// show version: corvadm's own row (the version the build set), written
// before the connect, then the agent's.
#include <gtest/gtest.h>

#include "debug.pb.h"
#include "support/corvadm_e2e.h"

namespace corvadm_system {
namespace {

constexpr char kVersionGet[] = "/zelgpu.DebugSvc/VersionGet";
// Padded to the width of the agent's row, so that the colons line up.
const std::string kOwnRow = std::string("corvadm   : ") + CORVADM_VERSION_TEXT + "\n";

class VersionTest : public corvadm_e2e::AgentTest {};

TEST_F(VersionTest, PrintsBothVersions) {
  // With an empty version text, the comparisons below would still match a row without a version,
  // so that is ruled out first.
  ASSERT_STRNE(CORVADM_VERSION_TEXT, "");
  zelgpu::VersionGetResponse reply;
  reply.set_version("1.3.0-rc1+build.7");
  agent().Script(kVersionGet, fake::Reply(reply));
  fake::RunResult r = Corvadm({"show", "version"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, kOwnRow + "corvald   : 1.3.0-rc1+build.7\n");

  // An agent that reports no version still gets its row, with nothing after the colon.
  agent().Script(kVersionGet, fake::Reply(zelgpu::VersionGetResponse()));
  r = Corvadm({"show", "version"});
  EXPECT_EQ(r.out, kOwnRow + "corvald   : \n");
}

// However the agent fails, by its answer, by a bad timeout or by not being there, corvadm's own
// row must already be out and the exit code must be 1.
TEST_F(VersionTest, FailuresAfterTheOwnRow) {
  agent().Script(kVersionGet, fake::Fail(grpc::UNIMPLEMENTED, "no version"));
  fake::RunResult r = Corvadm({"show", "version"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, kOwnRow);
  EXPECT_EQ(r.err,
            "Error: Getting corvald version failed, err rpc error: code = Unimplemented desc = no "
            "version\n");

  // The timeout is not a number, so connecting fails although the agent is listening on its
  // socket.
  r = Corvadm({"show", "version"}, {"GRPC_CONN_TIMEOUT=abc"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, kOwnRow);
  EXPECT_EQ(r.err, "Error: Could not connect to the GPU agent, is agent running?\n");

  // Nobody listens: the fatal connect line follows the row.
  r = corvadm_e2e::RunCorvadm({"show", "version", "--node-svc-socket", "", "--node-svc-port",
                               std::to_string(corvadm_e2e::UnusedLoopbackPort())},
                              {"GRPC_CONN_TIMEOUT=0"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, kOwnRow);
  // A search, not a full comparison: the port differs from run to run, and the text before this
  // part is left open.
  EXPECT_NE(r.err.find(" Creating gRPC Client failed, server URL: 127.0.0.1:"), std::string::npos)
      << r.err;

  // The argument check comes before the own row, so here standard output stays empty.
  r = Corvadm({"show", "version", "extra"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_TRUE(r.err.starts_with("Error: Invalid argument\nUsage:\n")) << r.err;
}

}  // namespace
}  // namespace corvadm_system
