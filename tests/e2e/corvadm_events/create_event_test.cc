// debug create event: the request it sends, its checks and its failures.
#include <gtest/gtest.h>

#include "events.pb.h"
#include "support/corvadm_e2e.h"

namespace corvadm_stream {
namespace {

using corvadm_e2e::IdBytes;

constexpr char kEventGen[] = "/zelgpu.DebugEventSvc/EventGen";
constexpr char kGPU1[] = "6a1c0000-0000-4000-8000-000000000001";
constexpr char kGPU2[] = "6a1c0000-0000-4000-8000-000000000002";

class CreateEventTest : public corvadm_e2e::AgentTest {};

// The list 13,1,-5,1 has a repeated and a negative id: the request must keep the order, the
// duplicate and the sign.
TEST_F(CreateEventTest, SendsTheEventsAndGPUs) {
  agent().Script(kEventGen, fake::Reply(zelgpu::EventGenResponse()));
  fake::RunResult r = Corvadm(
      {"debug", "create", "event", "-i", "13,1,-5,1", "-g", std::string(kGPU1) + "," + kGPU2});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "Generated events\n");
  zelgpu::EventGenRequest expected;
  for (int id : {13, 1, -5, 1}) expected.add_id(static_cast<zelgpu::EventId>(id));
  expected.add_gpu(IdBytes(kGPU1));
  expected.add_gpu(IdBytes(kGPU2));
  auto calls = agent().Calls(kEventGen);
  ASSERT_EQ(calls.size(), 1u);
  // Comparing the encoded bytes covers the whole request, so an extra field would fail as well as
  // a wrong one.
  EXPECT_EQ(calls[0].bytes, fake::Bytes(expected));
}

TEST_F(CreateEventTest, ChecksFailBeforeAnyCall) {
  // With no flags at all the GPU list is reported before the missing event-id. A trailing comma
  // leaves an empty last id, which is refused. Event id 99 is refused here, though -5 goes through
  // in the test above.
  const corvadm_e2e::UsageCase cases[] = {
      // The GPU list is read even when the flag is absent.
      {{"--event-id", "1"}, "Incorrect id "},
      {{"-g", kGPU1}, "required flag(s) \"event-id\" not set"},
      {{}, "Incorrect id "},
      {{"-i", "99", "-g", kGPU1}, "Invalid event id 99 in the event list"},
      {{"-i", "1", "-g", std::string(kGPU1) + ","}, "Incorrect id "},
      {{"-i", "1", "-g", kGPU1, "extra"}, "Invalid argument"},
  };
  ExpectUsageErrors({"debug", "create", "event"}, cases);
  EXPECT_TRUE(agent().Calls().empty());
}

TEST_F(CreateEventTest, FailuresOfTheCallPrintOnlyTheErrorLine) {
  // One case fails as a call with a status code. The other succeeds as a call, but its reply
  // carries the error number 99 (0x63 in the raw bytes), and this must end in exit code 1 as well.
  const struct {
    fake::Answer answer;
    std::string error;
  } cases[] = {
      {fake::Fail(grpc::PERMISSION_DENIED, "no"),
       "Generating events failed, err rpc error: code = PermissionDenied desc = no"},
      {fake::RawReply("\x08\x63"), "Operation failed with 99 error"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    agent().Script(kEventGen, c.answer);
    fake::RunResult r = Corvadm({"debug", "create", "event", "-i", "1", "-g", kGPU1});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "Error: " + c.error + "\n");
  }
}

}  // namespace
}  // namespace corvadm_stream
