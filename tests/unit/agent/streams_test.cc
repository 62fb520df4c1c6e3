// Server streams end normally, with the agent's error, or by the caller's
// deadline or cancellation; unary calls end by deadline and cancellation too.
#include <gtest/gtest.h>

#include <thread>

#include "agent/gpu.h"
#include "agent/gpu_watch.h"
#include "agent_fixture.h"

namespace agent_test {
namespace {

const char kBadPages[] = "/zelgpu.DebugGPUSvc/GPUBadPageGet";
const char kGPUGet[] = "/zelgpu.GPUSvc/GPUGet";

// One record per response; the address is what tells one page from another when items are
// compared.
zelgpu::GPUBadPageGetResponse Page(uint64_t address) {
  zelgpu::GPUBadPageGetResponse r;
  r.add_record()->set_pageaddress(address);
  return r;
}

using StreamTest = AgentTest;

TEST_F(StreamTest, EndOfStreamIsNotAnError) {
  struct Case {
    const char* name;
    std::vector<zelgpu::GPUBadPageGetResponse> items;
  };
  const Case cases[] = {{"empty stream", {}}, {"two items", {Page(0x1000), Page(0x2000)}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    agent_.Script(kBadPages, fake::StreamOf(c.items).After(5ms));
    auto ctx = Bounded();
    auto stream = agent::DebugGPUSvc(channel_).GPUBadPageGet(ctx.get(), {});
    // Opening succeeds even for the empty stream. That there is nothing to read shows only at the
    // first Recv.
    ASSERT_TRUE(stream.ok());
    for (const auto& want : c.items) {
      auto got = stream->Recv();
      ASSERT_TRUE(got.ok()) << agent::StatusText(got.status());
      EXPECT_TRUE(Same(*got, want));
    }
    for (int i = 0; i < 2; ++i) {  // the end repeats
      auto end = stream->Recv();
      // The end is a third outcome beside an item and an error: there is no item to point at, yet
      // the status is OK. A read loop must therefore test error() or the status to tell a normal
      // end from a failure.
      EXPECT_TRUE(end.end());
      EXPECT_FALSE(end.error());
      EXPECT_EQ(end.get(), nullptr);
      EXPECT_TRUE(end.status().ok());
    }
  }
}

TEST_F(StreamTest, AgentErrorAfterTheItemsIsAnError) {
  agent_.Script(kBadPages, fake::StreamOf(std::vector{Page(0x1000)})
                               .Then(grpc::Status(grpc::StatusCode::ABORTED, "agent restarting")));
  auto ctx = Bounded();
  auto stream = agent::DebugGPUSvc(channel_).GPUBadPageGet(ctx.get(), {});
  ASSERT_TRUE(stream.ok());
  // The item sent before the failure is still delivered as a good one. The agent's status comes
  // with the next Recv, code and message unchanged.
  EXPECT_TRUE(stream->Recv().ok());
  auto failed = stream->Recv();
  EXPECT_TRUE(failed.error());
  EXPECT_EQ(failed.status().error_code(), grpc::StatusCode::ABORTED);
  EXPECT_EQ(failed.status().error_message(), "agent restarting");
}

TEST_F(StreamTest, DeadlineEndsAHangingStream) {
  // The vector holds one default message, which is empty on the wire. It must still count as an
  // item and not as the end.
  agent_.Script("/zelgpu.GPUWatchSvc/GPUWatchSubscribe",
                fake::StreamOf(std::vector<zelgpu::GPUWatch>(1)).ThenHang());
  // A gRPC deadline covers the whole call and not each read, so the first item has to arrive
  // within these 300ms as well.
  auto ctx = Bounded(300ms);
  auto stream = agent::GPUWatchSvc(channel_).GPUWatchSubscribe(ctx.get(), {});
  ASSERT_TRUE(stream.ok());
  EXPECT_TRUE(stream->Recv().ok());
  auto failed = stream->Recv();
  EXPECT_TRUE(failed.error());
  EXPECT_EQ(failed.status().error_code(), grpc::StatusCode::DEADLINE_EXCEEDED);
  // The agent must notice the end too; otherwise its handler would go on hanging after the caller
  // has left.
  EXPECT_TRUE(agent_.WaitForCancel("/zelgpu.GPUWatchSvc/GPUWatchSubscribe", 0, 5s));
}

TEST_F(StreamTest, CancellingTheContextEndsAHangingStream) {
  agent_.Script(kBadPages, fake::StreamOf(std::vector{Page(1)}).ThenHang());
  auto ctx = Bounded();
  auto stream = agent::DebugGPUSvc(channel_).GPUBadPageGet(ctx.get(), {});
  ASSERT_TRUE(stream.ok());
  EXPECT_TRUE(stream->Recv().ok());
  // The cancel may land before or during the second Recv. Both give CANCELLED, because the agent
  // has no further item to send. The join keeps the thread from outliving ctx.
  std::thread cancel([&] { ctx->TryCancel(); });
  auto failed = stream->Recv();
  cancel.join();
  EXPECT_TRUE(failed.error());
  EXPECT_EQ(failed.status().error_code(), grpc::StatusCode::CANCELLED);
}

TEST_F(StreamTest, DroppingAStreamCancelsTheCall) {
  agent_.Script(kBadPages, fake::StreamOf(std::vector{Page(1), Page(2)}).ThenHang());
  auto ctx = Bounded();
  {
    // The stream dies at the end of this block with its second item unread, while ctx lives on.
    // The cancellation seen by the agent thus comes from dropping the stream and not from
    // destroying the context.
    auto stream = agent::DebugGPUSvc(channel_).GPUBadPageGet(ctx.get(), {});
    ASSERT_TRUE(stream.ok());
    EXPECT_TRUE(stream->Recv().ok());
  }
  EXPECT_TRUE(agent_.WaitForCancel(kBadPages, 0, 5s));
}

using UnaryTimingTest = AgentTest;

TEST_F(UnaryTimingTest, DeadlineEndsACallThatGetsNoAnswer) {
  agent_.Script(kGPUGet, fake::Hang());
  auto ctx = Bounded(300ms);
  auto r = agent::GPUSvc(channel_).GPUGet(ctx.get(), {});
  EXPECT_FALSE(r.ok());
  // A failed unary call has no reply to point at; the reason is in the status.
  EXPECT_EQ(r.get(), nullptr);
  EXPECT_EQ(r.status().error_code(), grpc::StatusCode::DEADLINE_EXCEEDED);
  EXPECT_TRUE(agent_.WaitForCancel(kGPUGet, 0, 5s));
}

TEST_F(UnaryTimingTest, CancellingTheContextEndsTheCall) {
  agent_.Script(kGPUGet, fake::Hang());
  auto ctx = Bounded();
  std::thread cancel([&] {
    // A blocking unary call gives no sign that it has started, so the thread waits until the agent
    // has seen it. If that takes over 5s nothing is cancelled, and the status check below fails.
    if (agent_.WaitForCalls(kGPUGet, 1, 5s)) ctx->TryCancel();
  });
  auto r = agent::GPUSvc(channel_).GPUGet(ctx.get(), {});
  cancel.join();
  EXPECT_FALSE(r.ok());
  EXPECT_EQ(r.status().error_code(), grpc::StatusCode::CANCELLED);
}

TEST_F(UnaryTimingTest, SlowReplyWithinTheDeadlineArrives) {
  zelgpu::GPUGetResponse reply;
  reply.add_response()->mutable_spec()->set_id("0123456789abcdef");
  // The delay shows that the client really waits for a reply, and the comparison shows that it
  // arrives whole.
  agent_.Script(kGPUGet, fake::Reply(reply).After(100ms));
  auto ctx = Bounded();
  auto r = agent::GPUSvc(channel_).GPUGet(ctx.get(), {});
  ASSERT_TRUE(r.ok()) << agent::StatusText(r.status());
  EXPECT_TRUE(Same(*r, reply));
}

}  // namespace
}  // namespace agent_test
