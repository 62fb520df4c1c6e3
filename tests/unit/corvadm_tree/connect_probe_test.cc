// The reason that one plain connect gives after a failed agent connect.
#include "corvadm/utils/connect_probe.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "fakes/agent/fake_agent.h"
#include "fakes/temp_dir.h"

namespace {

using corvadm::utils::TcpConnectFailure;
using corvadm::utils::UnixConnectFailure;

// The empty string stands for a connect that succeeded; the other results are reasons in words.
TEST(ConnectProbe, ReasonOfEachFailure) {
  fake::TempDir dir("corvadm-probe");
  fake::FakeAgent agent;
  std::string error;
  ASSERT_TRUE(agent.StartUnix(dir / "agent.sock", &error)) << error;
  // The temporary stream closes at the end of this statement, so a regular file is in place before
  // the probes below.
  std::ofstream(dir / "plain") << "not a socket";

  EXPECT_EQ(UnixConnectFailure(dir / "agent.sock"), "");
  EXPECT_EQ(UnixConnectFailure(dir / "missing.sock"), "no such file");
  EXPECT_EQ(UnixConnectFailure(dir / "plain"), "connection refused");
  EXPECT_EQ(UnixConnectFailure(dir / "plain/below"), "not a directory");
  // At 201 bytes the path does not fit into the address of a Unix socket.
  EXPECT_EQ(UnixConnectFailure("/" + std::string(200, 'x')), "file name too long");
}

TEST(ConnectProbe, TcpReasonOnlyForNumericHosts) {
  fake::FakeAgent agent;
  std::string error;
  ASSERT_TRUE(agent.StartTcp("127.0.0.1", 0, &error)) << error;
  const std::string port = std::to_string(agent.port());
  EXPECT_EQ(TcpConnectFailure("127.0.0.1", port), "");
  // Stopping the agent closes its listener, so the same port that just accepted a connection now
  // refuses one.
  agent.Stop();
  EXPECT_EQ(TcpConnectFailure("127.0.0.1", port), "connection refused");
  EXPECT_EQ(TcpConnectFailure("localhost", port), "");  // a name is not resolved
  EXPECT_EQ(TcpConnectFailure("127.0.0.1", "not-a-port"), "");
}

}  // namespace
