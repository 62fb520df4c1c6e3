// debug gpu-watch subscribe: the watches it asks for, its check, and how the
// stream ends: by the agent, by a failure, by the deadline, or by a signal.
#include <gtest/gtest.h>

#include "support/corvadm_e2e.h"
#include "support/stream_support.h"
#include "watch_records.h"

namespace corvadm_watch {
namespace {

using corvadm_e2e::Fixture;
using corvadm_e2e::IdBytes;

constexpr char kSubscribe[] = "/zelgpu.GPUWatchSvc/GPUWatchSubscribe";
const std::vector<std::string> kArgs = {"debug", "gpu-watch", "subscribe", "--id",
                                        std::string(kWatchA) + "," + kWatchB};

// The statistics block of one streamed watch.
std::string ValuesText() { return Fixture("subscribe_item.txt"); }

class SubscribeWatchTest : public corvadm_stream::SubscribeTest {};

TEST_F(SubscribeWatchTest, PrintsEachWatchUntilTheAgentEndsTheStream) {
  agent().Script(kSubscribe, fake::StreamOf(std::vector{ValuesWatch(), ValuesWatch()}));
  fake::RunResult r = Corvadm(kArgs);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, ValuesText() + ValuesText());

  zelgpu::GPUWatchSubscribeRequest expected;
  expected.add_id(IdBytes(kWatchA));
  expected.add_id(IdBytes(kWatchB));
  auto calls = agent().Calls(kSubscribe);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].bytes, fake::Bytes(expected));
}

// The check runs before the required-flag test: an absent id is an empty
// piece.
TEST_F(SubscribeWatchTest, BadWordsFailWithUsageBeforeAnyCall) {
  const corvadm_e2e::UsageCase cases[] = {
      {{}, "Incorrect id "},
      {{"-i", std::string(kWatchA) + ",,"}, "Incorrect id "},
      {{"-i", std::string(kWatchA) + ",nope"}, "Incorrect id nope"},
      {{"-i", kWatchA, "extra"}, "Invalid argument"},
  };
  ExpectUsageErrors({"debug", "gpu-watch", "subscribe"}, cases);
  EXPECT_TRUE(agent().Calls().empty());
}

// Watches printed before the failure stay printed; the error line alone
// follows (its message ends with a line break of its own).
TEST_F(SubscribeWatchTest, AFailedStreamKeepsWhatWasPrinted) {
  const std::string failed = "Error: GPU watch subscribe failed, err. rpc error: code = ";
  const corvadm_stream::StreamFailure cases[] = {
      {"agent error",
       fake::StreamOf(std::vector{ValuesWatch()}).Then({grpc::RESOURCE_EXHAUSTED, "too many"}),
       {},
       failed + "ResourceExhausted desc = too many"},
      {"item that does not decode",
       fake::Stream({fake::Bytes(ValuesWatch()), "\x0a\x02\x0a\x05"}).ThenHang(),
       {},
       failed + "Internal desc = grpc: failed to unmarshal the received message: unexpected EOF"},
      {"deadline",
       fake::StreamOf(std::vector{ValuesWatch()}).ThenHang(),
       {"GRPC_TIMEOUT=1"},
       failed + "DeadlineExceeded desc = Deadline Exceeded"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fake::RunResult r = RunFailingStream(kSubscribe, kArgs, c);
    EXPECT_EQ(r.out, ValuesText());
    EXPECT_EQ(r.err, c.error + "\n\n");
  }
}

// Each watch is out as soon as it arrives, and a stop signal ends the
// subscription at once.
TEST_F(SubscribeWatchTest, StopSignalsEndTheSubscriptionPromptly) {
  ExpectStopSignalsEndPromptly(kSubscribe, kArgs,
                               fake::StreamOf(std::vector{ValuesWatch()}).ThenHang(),
                               ValuesText());
}

// Output that a reader does not take holds up no stop signal.
TEST_F(SubscribeWatchTest, StopSignalsEndASubscriptionWhoseOutputIsBlocked) {
  ExpectStopSignalsEndABlockedSubscription(
      kSubscribe, kArgs, fake::StreamOf(std::vector(200, ValuesWatch())).ThenHang());
}

// A full disk ends the subscription at the first item that is not written;
// a reader that has gone ends it by SIGPIPE.
TEST_F(SubscribeWatchTest, LostOutputEndsTheSubscription) {
  ExpectLostOutputEndsTheSubscription(kSubscribe, kArgs, fake::StreamOf(std::vector{ValuesWatch(), ValuesWatch()}).ThenHang());
}

}  // namespace
}  // namespace corvadm_watch
