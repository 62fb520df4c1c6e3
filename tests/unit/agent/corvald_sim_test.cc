// corvald-sim as a user starts it: it announces where it serves, answers with
// the host scenario and ends cleanly on SIGTERM and SIGINT.
#include <gtest/gtest.h>
#include <signal.h>

#include "agent/debug.h"
#include "agent/gpu.h"
#include "agent/topo.h"
#include "agent_fixture.h"
#include "fakes/agent/scenario.h"
#include "fakes/run.h"

namespace agent_test {
namespace {

TEST(CorvaldSim, ServesTheHostScenarioUntilStopped) {
  struct Case {
    const char* name;
    bool tcp;
    int stop;
  };
  const Case cases[] = {{"socket, SIGTERM", false, SIGTERM}, {"port, SIGINT", true, SIGINT}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string sock = dir.path() + "/corvald.sock";
    // Port 0 lets the system pick a free port, so the test can learn the real address only from
    // the line the simulator prints.
    std::vector<std::string> args = c.tcp ? std::vector<std::string>{"--port", "0"}
                                          : std::vector<std::string>{"--socket", sock};
    std::string error;
    auto sim = fake::Child::Start(CORVALD_SIM, args, {}, &error);
    ASSERT_NE(sim, nullptr) << error;
    // Waiting for the newline ensures the whole address has arrived before it is cut out below.
    ASSERT_TRUE(sim->WaitForOutput("\n", 10s)) << sim->err();
    const std::string prefix = "corvald-sim: serving on ";
    ASSERT_EQ(sim->out().rfind(prefix, 0), 0u) << sim->out();
    const std::string& line = sim->out();
    const std::string target = line.substr(prefix.size(), line.size() - prefix.size() - 1);
    if (c.tcp) {
      EXPECT_EQ(target.rfind("127.0.0.1:", 0), 0u) << target;
    } else {
      EXPECT_EQ(target, "unix:" + sock);
    }

    auto channel = Dial(target);
    auto ctx = Bounded();
    auto gpus = agent::GPUSvc(channel).GPUGet(ctx.get(), {});
    ASSERT_TRUE(gpus.ok()) << agent::StatusText(gpus.status());
    EXPECT_TRUE(Same(*gpus, fake::HostScenario().gpus));
    // A ClientContext serves a single call, so each request gets its own, with a fresh deadline.
    auto vctx = Bounded();
    auto version = agent::DebugSvc(channel).VersionGet(vctx.get(), {});
    ASSERT_TRUE(version.ok());
    EXPECT_EQ(version->version(), "1.3.0-sim");
    auto tctx = Bounded();
    auto topology = agent::TopoSvc(channel).DeviceTopologyGet(tctx.get(), {});
    ASSERT_TRUE(topology.ok()) << agent::StatusText(topology.status());
    EXPECT_TRUE(Same(*topology, fake::HostScenario().topology));

    sim->Signal(c.stop);
    fake::RunResult r = sim->Wait(10s);
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    // Only the socket case passes this path to the simulator; there the check shows that stopping
    // removed the socket file.
    EXPECT_FALSE(std::filesystem::exists(sock));
  }
}

TEST(CorvaldSim, RejectsBadArguments) {
  // Covers no endpoint at all, a missing and an empty value, ports on both sides of the valid
  // range (70000 is above 65535) and an option that is not accepted.
  const std::vector<std::string> cases[] = {
      {}, {"--socket"}, {"--socket", ""}, {"--port", "70000"}, {"--port", "-1"}, {"--host", "x"}};
  for (const auto& args : cases) {
    // A simulator that accepted the arguments would keep serving, so the timeout bounds the run.
    fake::RunResult r = fake::Run(CORVALD_SIM, args, {.timeout = 10s});
    EXPECT_EQ(r.exit_code, 1) << ::testing::PrintToString(args) << r.err;
    EXPECT_FALSE(r.err.empty());
  }
}

}  // namespace
}  // namespace agent_test
