// The simulated agent itself, where the suites that use it rely on it: it
// stops with calls still open, plays scripts in order, and serves loopback only.
#include <gtest/gtest.h>

#include <thread>

#include "agent/debug.h"
#include "agent/gpu.h"
#include "agent_fixture.h"

namespace agent_test {
namespace {

using FakeAgentTest = AgentTest;

// Calls can be open in three ways here: no answer at all, a reply an hour away, and a stream that
// sends no item and hangs.
TEST_F(FakeAgentTest, StopEndsCallsThatAreStillOpen) {
  agent_.Script("/zelgpu.GPUSvc/GPUGet", fake::Hang());
  agent_.Script("/zelgpu.DebugSvc/VersionGet",
                fake::Reply(zelgpu::VersionGetResponse()).After(std::chrono::hours(1)));
  agent_.Script("/zelgpu.DebugGPUSvc/GPUBadPageGet", fake::Stream({}).ThenHang());

  grpc::Status unary, delayed, stream;
  std::thread a([&] {
    // Thirty seconds is well past the ten allowed below, so a call that ends in time was ended by
    // Stop and not by its own deadline.
    auto ctx = Bounded(30s);
    unary = agent::GPUSvc(channel_).GPUGet(ctx.get(), {}).status();
  });
  std::thread b([&] {
    auto ctx = Bounded(30s);
    delayed = agent::DebugSvc(channel_).VersionGet(ctx.get(), {}).status();
  });
  std::thread c([&] {
    auto ctx = Bounded(30s);
    auto s = agent::DebugGPUSvc(channel_).GPUBadPageGet(ctx.get(), {});
    stream = s->Recv().status();
  });
  // All three calls must have reached the agent before Stop, or a late one would fail to connect
  // and show nothing about open calls.
  ASSERT_TRUE(agent_.WaitForCalls("/zelgpu.GPUSvc/GPUGet", 1, 10s));
  ASSERT_TRUE(agent_.WaitForCalls("/zelgpu.DebugSvc/VersionGet", 1, 10s));
  ASSERT_TRUE(agent_.WaitForCalls("/zelgpu.DebugGPUSvc/GPUBadPageGet", 1, 10s));
  const auto start = std::chrono::steady_clock::now();
  agent_.Stop();
  a.join();
  b.join();
  c.join();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
  // The threads write these statuses, so they are read only after the joins. A status starts out
  // OK, so one left unset would fail here too.
  for (const grpc::Status* s : {&unary, &delayed, &stream}) {
    EXPECT_FALSE(s->ok());
    EXPECT_NE(s->error_code(), grpc::StatusCode::DEADLINE_EXCEEDED) << s->error_message();
  }
}

TEST_F(FakeAgentTest, PlaysAnswersInOrderAndRepeatsTheLast) {
  zelgpu::VersionGetResponse one, two;
  one.set_version("1");
  two.set_version("2");
  // Three answers serve four calls: the fourth gets the third answer again, hence "2" twice. A
  // failure takes its turn in the list like a reply.
  agent_.Script("/zelgpu.DebugSvc/VersionGet",
                {fake::Reply(one), fake::Fail(grpc::StatusCode::UNAVAILABLE, "busy"),
                 fake::Reply(two)});
  std::vector<std::string> seen;
  for (int i = 0; i < 4; ++i) {
    auto ctx = Bounded();
    auto r = agent::DebugSvc(channel_).VersionGet(ctx.get(), {});
    seen.push_back(r.ok() ? r->version() : r.status().error_message());
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"1", "busy", "2", "2"}));
}

TEST_F(FakeAgentTest, UnscriptedMethodsAnswerUnimplemented) {
  auto ctx = Bounded();
  auto r = agent::DebugSvc(channel_).TraceGet(ctx.get(), {});
  EXPECT_EQ(r.status().error_code(), grpc::StatusCode::UNIMPLEMENTED);
  // An unknown method or a path without its leading slash throws at once, so a mistyped script
  // cannot pass for an unscripted method.
  EXPECT_THROW(agent_.Script("/zelgpu.DebugSvc/NoSuchMethod", fake::Hang()),
               std::invalid_argument);
  EXPECT_THROW(agent_.Script("zelgpu.DebugSvc/TraceGet", fake::Hang()), std::invalid_argument);
}

TEST(FakeAgentAddress, ServesOnLoopbackOnly) {
  // Port 0 asks for any free port, so a busy port cannot be the reason for the refusal. Even the
  // name "localhost" is refused.
  for (const char* host : {"0.0.0.0", "192.0.2.1", "localhost", "::", ""}) {
    fake::FakeAgent agent;
    std::string error;
    EXPECT_FALSE(agent.StartTcp(host, 0, &error)) << host;
    EXPECT_NE(error, "");
  }
}

}  // namespace
}  // namespace agent_test
