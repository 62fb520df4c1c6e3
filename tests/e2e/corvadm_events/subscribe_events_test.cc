// debug events subscribe: the filter it sends, its checks, and how the
// stream ends: by the agent, by a failure, by the deadline, or by a signal.
#include <gtest/gtest.h>

#include "events.pb.h"
#include "support/corvadm_e2e.h"
#include "support/stream_support.h"

namespace corvadm_stream {
namespace {

using corvadm_e2e::IdBytes;

constexpr char kSubscribe[] = "/zelgpu.EventSvc/EventSubscribe";
constexpr char kGPU1[] = "6a1c0000-0000-4000-8000-000000000001";
const std::vector<std::string> kArgs = {"debug", "events", "subscribe", "--event-id",
                                        "12,13", "-g",     kGPU1};

zelgpu::Event ProcessEvent(int id, int64_t seconds, int32_t nanos, const char* description) {
  zelgpu::Event e;
  e.set_id(static_cast<zelgpu::EventId>(id));
  e.set_severity(zelgpu::EVENT_SEVERITY_WARN);
  e.mutable_time()->set_seconds(seconds);
  e.mutable_time()->set_nanos(nanos);
  e.set_gpu(IdBytes(kGPU1));
  e.set_description(description);
  return e;
}

zelgpu::Event Start() { return ProcessEvent(12, 1718186400, 0, "QRX process start"); }
zelgpu::Event End() { return ProcessEvent(13, 1718186460, 250000000, "QRX process end"); }

const std::string kStartText =
    "Event Id             : EVENT_ID_PROCESS_START\n"
    "GPU Id               : 6a1c0000-0000-4000-8000-000000000001\n"
    "Severity             : EVENT_SEVERITY_WARN\n"
    "Timestamp            : 2024-06-12 10:00:00 +0000 UTC\n"
    "Description          : QRX process start\n"
    "--------------------------------------------------------------\n";
const std::string kEndText =
    "Event Id             : EVENT_ID_PROCESS_END\n"
    "GPU Id               : 6a1c0000-0000-4000-8000-000000000001\n"
    "Severity             : EVENT_SEVERITY_WARN\n"
    "Timestamp            : 2024-06-12 10:01:00.25 +0000 UTC\n"
    "Description          : QRX process end\n"
    "--------------------------------------------------------------\n";

class SubscribeEventsTest : public SubscribeTest {};

// Leftover words are ignored; the agent's end of the stream is a success.
TEST_F(SubscribeEventsTest, PrintsEachEventUntilTheAgentEndsTheStream) {
  agent().Script(kSubscribe, fake::StreamOf(std::vector{Start(), End()}));
  std::vector<std::string> args = kArgs;
  args.push_back("leftover");
  fake::RunResult r = Corvadm(args);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, kStartText + kEndText);

  zelgpu::EventSubscribeRequest expected;
  zelgpu::EventFilter* filter = expected.mutable_filter();
  filter->mutable_events()->add_id(zelgpu::EVENT_ID_PROCESS_START);
  filter->mutable_events()->add_id(zelgpu::EVENT_ID_PROCESS_END);
  filter->add_gpu(IdBytes(kGPU1));
  auto calls = agent().Calls(kSubscribe);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].bytes, fake::Bytes(expected));
}

TEST_F(SubscribeEventsTest, AnEmptyStreamPrintsNothing) {
  agent().Script(kSubscribe, fake::Stream({}));
  fake::RunResult r = Corvadm(kArgs);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");
}

TEST_F(SubscribeEventsTest, ChecksFailWithUsageBeforeAnyCall) {
  const corvadm_e2e::UsageCase cases[] = {
      {{"--event-id", "12"}, "required flag(s) \"gpu\" not set"},
      {{}, "required flag(s) \"event-id\", \"gpu\" not set"},
      {{"--event-id", "12,x", "-g", kGPU1}, "Invalid event id x in the event list"},
      {{"--event-id", "12", "-g", "x"}, "Incorrect id x"},
  };
  ExpectUsageErrors({"debug", "events", "subscribe"}, cases);
  EXPECT_TRUE(agent().Calls().empty());
}

// Events printed before the failure stay printed; the usage follows the
// error, as this command never silences it.
TEST_F(SubscribeEventsTest, AFailedStreamKeepsWhatWasPrinted) {
  const std::string failed = "Error: Events receive failed, err rpc error: code = ";
  const StreamFailure cases[] = {
      {"agent error",
       fake::StreamOf(std::vector{Start()}).Then({grpc::UNAVAILABLE, "stopping"}),
       {},
       failed + "Unavailable desc = stopping"},
      {"item that does not decode",
       fake::Stream({fake::Bytes(Start()), std::string("\x08\x01\x20\x00", 4)}).ThenHang(),
       {},
       failed + "Internal desc = grpc: failed to unmarshal the received message: proto: wrong "
                "wireType = 0 for field Time"},
      {"deadline",
       fake::StreamOf(std::vector{Start()}).ThenHang(),
       {"GRPC_TIMEOUT=1"},
       failed + "DeadlineExceeded desc = Deadline Exceeded"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fake::RunResult r = RunFailingStream(kSubscribe, kArgs, c);
    EXPECT_EQ(r.out, kStartText);
    EXPECT_TRUE(r.err.starts_with(c.error + "\nUsage:\n")) << r.err;
  }
}

// Each event is out as soon as it arrives, and a stop signal ends the
// subscription at once.
TEST_F(SubscribeEventsTest, StopSignalsEndTheSubscriptionPromptly) {
  ExpectStopSignalsEndPromptly(kSubscribe, kArgs, fake::StreamOf(std::vector{Start()}).ThenHang(),
                               kStartText);
}

// Output that a reader does not take holds up no stop signal.
TEST_F(SubscribeEventsTest, StopSignalsEndASubscriptionWhoseOutputIsBlocked) {
  ExpectStopSignalsEndABlockedSubscription(
      kSubscribe, kArgs, fake::StreamOf(std::vector(200, Start())).ThenHang());
}

// A full disk ends the subscription at the first item that is not written;
// a reader that has gone ends it by SIGPIPE.
TEST_F(SubscribeEventsTest, LostOutputEndsTheSubscription) {
  ExpectLostOutputEndsTheSubscription(kSubscribe, kArgs, fake::StreamOf(std::vector{Start(), End()}).ThenHang());
}

}  // namespace
}  // namespace corvadm_stream
