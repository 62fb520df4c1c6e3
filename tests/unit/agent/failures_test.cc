// Failures travel unchanged and never come with a reply: the agent's error
// status, answers that do not decode (with gRPC's texts), requests that do not
// encode (never sent), and an agent that is not there.
#include <gtest/gtest.h>

#include "agent/debug.h"
#include "agent/events.h"
#include "agent/gpu.h"
#include "agent_fixture.h"
#include "wire/codec.h"

namespace agent_test {
namespace {

const char kUnmarshal[] = "grpc: failed to unmarshal the received message: ";
const char kMarshal[] = "grpc: error while marshaling: ";

std::string DecodeText(const std::string& bytes, google::protobuf::Message* m) {
  std::string error;
  EXPECT_FALSE(wire::Decode(bytes, m, &error)) << "bytes decode after all";
  return error;
}

using FailureTest = AgentTest;

TEST_F(FailureTest, AgentErrorComesBackUnchangedAndWithoutAReply) {
  agent_.Script("/zelgpu.GPUSvc/GPUGet", fake::Fail(grpc::StatusCode::NOT_FOUND, "no such GPU"));
  auto ctx = Bounded();
  auto r = agent::GPUSvc(channel_).GPUGet(ctx.get(), zelgpu::GPUGetRequest());
  EXPECT_FALSE(r.ok());
  EXPECT_EQ(r.get(), nullptr);
  EXPECT_EQ(r.status().error_code(), grpc::StatusCode::NOT_FOUND);
  EXPECT_EQ(r.status().error_message(), "no such GPU");
}

TEST_F(FailureTest, ReplyThatDoesNotDecodeFailsWithTheCodecText) {
  struct Case {
    const char* name;
    std::string bytes;
  };
  const Case cases[] = {
      {"illegal tag", std::string("\x00", 1)},
      {"end group", "\x0c"},
      {"truncated varint", "\x08"},
      {"list entry past the end", "\x1a\x05\x0a"},
      {"wrong wire type", "\x1d\x00\x00\x00\x00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    agent_.Script("/zelgpu.GPUSvc/GPUGet", fake::RawReply(c.bytes));
    zelgpu::GPUGetResponse scratch;
    const std::string text = DecodeText(c.bytes, &scratch);
    auto ctx = Bounded();
    auto r = agent::GPUSvc(channel_).GPUGet(ctx.get(), zelgpu::GPUGetRequest());
    EXPECT_FALSE(r.ok());
    EXPECT_EQ(r.get(), nullptr);
    EXPECT_EQ(r.status().error_code(), grpc::StatusCode::INTERNAL);
    EXPECT_EQ(r.status().error_message(), kUnmarshal + text);
  }
  // One text in full, as the command line prints it.
  agent_.Script("/zelgpu.GPUSvc/GPUGet", fake::RawReply(std::string("\x00", 1)));
  auto ctx = Bounded();
  auto r = agent::GPUSvc(channel_).GPUGet(ctx.get(), zelgpu::GPUGetRequest());
  EXPECT_EQ(agent::StatusText(r.status()),
            "rpc error: code = Internal desc = grpc: failed to unmarshal the received message: "
            "proto: GPUGetResponse: illegal tag 0 (wire type 0)");
}

zelgpu::Event EventAt(int64_t seconds) {
  zelgpu::Event e;
  e.set_id(zelgpu::EVENT_ID_GPU_POST_RESET);
  e.mutable_time()->set_seconds(seconds);
  return e;
}

// An item that does not decode ends the stream with the error and cancels
// the call; it is never taken for a (short) normal end.
TEST_F(FailureTest, StreamItemThatDoesNotDecodeCancelsTheCall) {
  const zelgpu::Event good = EventAt(1718179200);
  struct Case {
    const char* name;
    std::string bad;
  };
  const Case cases[] = {
      {"illegal tag", std::string("\x08\x01\x00", 3)},
      {"time before year 1", fake::Bytes(EventAt(-62135596801))},
      {"time after year 9999", fake::Bytes(EventAt(253402300800))},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.name);
    agent_.Script("/zelgpu.EventSvc/EventSubscribe",
                  fake::Stream({fake::Bytes(good), c.bad, fake::Bytes(good)}).ThenHang());
    zelgpu::Event scratch;
    const std::string text = DecodeText(c.bad, &scratch);

    auto ctx = Bounded(20s);
    auto stream = agent::EventSvc(channel_).EventSubscribe(ctx.get(), {});
    ASSERT_TRUE(stream.ok());
    auto first = stream->Recv();
    ASSERT_TRUE(first.ok()) << agent::StatusText(first.status());
    EXPECT_TRUE(Same(*first, good));

    // The client cancels at once; it does not wait for the agent or the deadline.
    const auto start = std::chrono::steady_clock::now();
    auto failed = stream->Recv();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
    EXPECT_TRUE(failed.error());
    EXPECT_FALSE(failed.end());
    EXPECT_EQ(failed.get(), nullptr);
    EXPECT_EQ(failed.status().error_code(), grpc::StatusCode::INTERNAL);
    EXPECT_EQ(failed.status().error_message(), kUnmarshal + text);
    EXPECT_TRUE(agent_.WaitForCancel("/zelgpu.EventSvc/EventSubscribe", i, 5s));

    auto again = stream->Recv();
    EXPECT_TRUE(again.error());
    EXPECT_EQ(again.status().error_message(), failed.status().error_message());
  }
}

// No request of the agent's API carries a time, so the failure is shown
// through the shared plumbing with an Event as the request.
TEST_F(FailureTest, RequestThatDoesNotEncodeIsNeverSent) {
  const zelgpu::Event bad = EventAt(253402300800);
  std::string ignored, text;
  ASSERT_FALSE(wire::Encode(bad, &ignored, &text));

  auto ctx = Bounded();
  auto unary = agent::UnaryCall<types::Empty>(channel_.get(), "/zelgpu.DebugSvc/TraceFlush",
                                              ctx.get(), bad);
  EXPECT_FALSE(unary.ok());
  EXPECT_EQ(unary.status().error_code(), grpc::StatusCode::INTERNAL);
  EXPECT_EQ(unary.status().error_message(), kMarshal + text);

  auto sctx = Bounded();
  auto stream = agent::OpenStream<zelgpu::Event>(channel_.get(), "/zelgpu.EventSvc/EventSubscribe",
                                                 sctx.get(), bad);
  EXPECT_FALSE(stream.ok());
  EXPECT_EQ(stream.status().error_message(), kMarshal + text);

  // A good call afterwards is the only one the agent has seen.
  agent_.Script("/zelgpu.DebugSvc/TraceFlush", fake::Reply(types::Empty()));
  auto gctx = Bounded();
  EXPECT_TRUE(agent::DebugSvc(channel_).TraceFlush(gctx.get(), {}).ok());
  ASSERT_EQ(agent_.Calls().size(), 1u);
  EXPECT_EQ(agent_.Calls()[0].method, "/zelgpu.DebugSvc/TraceFlush");
}

TEST(UnreachableAgent, CallsAndStreamsFailInsteadOfEnding) {
  TempDir dir;
  auto channel = Dial("unix:" + dir.path() + "/nobody.sock");
  auto ctx = Bounded();
  auto r = agent::DebugSvc(channel).VersionGet(ctx.get(), {});
  EXPECT_FALSE(r.ok());
  EXPECT_EQ(r.status().error_code(), grpc::StatusCode::UNAVAILABLE);

  auto sctx = Bounded();
  auto stream = agent::DebugGPUSvc(channel).GPUBadPageGet(sctx.get(), {});
  ASSERT_TRUE(stream.ok());
  auto first = stream->Recv();
  EXPECT_TRUE(first.error());
  EXPECT_EQ(first.status().error_code(), grpc::StatusCode::UNAVAILABLE);
}

TEST(StatusText, NamesTheCodeAsGrpcDoes) {
  struct Case {
    grpc::Status status;
    const char* text;
  };
  const Case cases[] = {
      {grpc::Status(grpc::StatusCode::DEADLINE_EXCEEDED, "Deadline Exceeded"),
       "rpc error: code = DeadlineExceeded desc = Deadline Exceeded"},
      {grpc::Status(grpc::StatusCode::CANCELLED, "Cancelled"),
       "rpc error: code = Canceled desc = Cancelled"},
      {grpc::Status(grpc::StatusCode::UNAVAILABLE, ""), "rpc error: code = Unavailable desc = "},
      {grpc::Status(grpc::StatusCode::UNAUTHENTICATED, "who"),
       "rpc error: code = Unauthenticated desc = who"},
  };
  for (const Case& c : cases) EXPECT_EQ(agent::StatusText(c.status), c.text);
}

// An agent may send a code past gRPC's names (grpc-status: 42). Not run
// under the sanitizers (label no_sanitizer): gRPC holds the code only in its
// enum StatusCode, whose values stop at 16, and a grpc::Status cannot be made
// or read with 42 without undefined behaviour inside gRPC's own headers
// (status.h; call_op_set.h for a received status), which UBSan reports. No
// gRPC interface gives the received code as a number.
TEST(StatusText, NamesACodeBeyondGrpcsNamesByNumber) {
  EXPECT_EQ(agent::StatusText(grpc::Status(static_cast<grpc::StatusCode>(42), "odd")),
            "rpc error: code = Code(42) desc = odd");
}

}  // namespace
}  // namespace agent_test
