// show events: the filter it sends, the checks of its flags, and the event
// listing.
#include <gtest/gtest.h>

#include "events.pb.h"
#include "support/corvadm_e2e.h"

namespace corvadm_stream {
namespace {

using corvadm_e2e::Fixture;
using corvadm_e2e::IdBytes;
using corvadm_e2e::Join;

// Full gRPC method name, used both to script the agent's answer and to look up the calls it
// received, so the two cannot drift apart.
constexpr char kEventGet[] = "/zelgpu.EventSvc/EventGet";
constexpr char kGPU1[] = "6a1c0000-0000-4000-8000-000000000001";
constexpr char kGPU2[] = "6a1c0000-0000-4000-8000-000000000002";

// The id and severity are plain ints cast to their enums, so a test can also build values that
// have no name, such as id 14 or severity 9. An empty gpu leaves the field unset instead of
// storing an empty identifier. No time is set here; At adds one.
zelgpu::Event MakeEvent(int id, const std::string& gpu, int severity, const char* description) {
  zelgpu::Event e;
  e.set_id(static_cast<zelgpu::EventId>(id));
  e.set_severity(static_cast<zelgpu::EventSeverity>(severity));
  if (!gpu.empty()) e.set_gpu(IdBytes(gpu));
  e.set_description(description);
  return e;
}

// Works on its own copy of the event. Calling mutable_time() makes the time present even for zero
// values, so an event that never went through At differs from one at 1970-01-01.
zelgpu::Event At(zelgpu::Event e, int64_t seconds, int32_t nanos) {
  e.mutable_time()->set_seconds(seconds);
  e.mutable_time()->set_nanos(nanos);
  return e;
}

// Every line form of the listing: unnamed identifier and severity, absent
// and all-zero GPUs, fractions, instants before 1970, the ends of the time
// range, and an event without a time.
zelgpu::EventResponse ListingEvents() {
  const int64_t t0 = 1718179263;  // 2024-06-12T08:01:03Z
  zelgpu::EventResponse reply;
  *reply.add_event() =
      At(MakeEvent(2, kGPU1, 3, "Clock frequency has decreased due to temperature rise"), t0, 0);
  *reply.add_event() = At(MakeEvent(4, kGPU2, 4, "GPU reset happened"), t0, 500000000);
  // Its time is one nanosecond past t0, the smallest fraction a time can hold, so all nine
  // decimals matter.
  zelgpu::Event unnamed = At(MakeEvent(14, "", 9, ""), t0, 1);
  unnamed.set_category(zelgpu::EVENT_CATEGORY_OTHER);
  *reply.add_event() = unnamed;
  *reply.add_event() = At(MakeEvent(1, "", 2, "VM page fault occured"), -1, 500000000);
  // Index 3 is the event added just above, so inserting an event before it shifts this index. That
  // event got no GPU from MakeEvent and now holds 16 zero bytes: present, yet all zero. Its nanos
  // count forward from second -1, which gives 1969-12-31 23:59:59.5.
  reply.mutable_event(3)->set_gpu(std::string(16, '\0'));
  *reply.add_event() = At(MakeEvent(5, kGPU1, 1, "GPU migrate start"), -62135596800, 0);
  *reply.add_event() = At(MakeEvent(6, kGPU1, 3, "end"), 253402300799, 999999999);
  *reply.add_event() = MakeEvent(13, kGPU2, 3, "QRX <process> & end");
  // Of the last three events, the first is at 0001-01-01 00:00:00, the second at the last
  // nanosecond of the year 9999, and the third skipped At and so has no time.
  return reply;
}

class ShowEventsTest : public corvadm_e2e::AgentTest {};

// One scripted empty reply serves every case, since only the request bytes differ between them.
TEST_F(ShowEventsTest, SendsTheFilterOfItsFlags) {
  agent().Script(kEventGet, fake::Reply(zelgpu::EventResponse()));
  auto events = [](std::vector<int> ids) {
    zelgpu::EventFilter f;
    for (int id : ids) f.mutable_events()->add_id(static_cast<zelgpu::EventId>(id));
    return f;
  };
  // Touching mutable_matchattrs() makes that part present even when both values are 0. So match(0,
  // 0), expected for an explicit "--category 0", encodes differently from the empty filter
  // expected when no flag is given.
  auto match = [](int severity, int category) {
    zelgpu::EventFilter f;
    f.mutable_matchattrs()->set_severity(static_cast<zelgpu::EventSeverity>(severity));
    f.mutable_matchattrs()->set_category(static_cast<zelgpu::EventCategory>(category));
    return f;
  };
  // Takes a filter and returns it with both GPUs added, so it can wrap the other helpers, as in
  // gpus(events({7})).
  auto gpus = [](zelgpu::EventFilter f) {
    f.add_gpu(IdBytes(kGPU1));
    f.add_gpu(IdBytes(kGPU2));
    return f;
  };
  const std::string two_gpus = std::string(kGPU1) + "," + kGPU2;
  // "0,-5,+3,3" must arrive as 0, -5, 3, 3: a plus sign is accepted, and order and duplicates are
  // kept. The severity words map to numbers, here debug to 1, info to 2 and critical to 4.
  const struct {
    std::vector<std::string> args;
    zelgpu::EventFilter filter;
  } cases[] = {
      {{}, zelgpu::EventFilter()},
      {{"--event-id", "1,13"}, events({1, 13})},
      {{"--event-id", "0,-5,+3,3"}, events({0, -5, 3, 3})},
      {{"--severity", "info"}, match(2, 0)},
      {{"--severity", "critical", "--category", "255"}, match(4, 255)},
      {{"--category", "255"}, match(0, 255)},
      {{"--category", "0"}, match(0, 0)},
      {{"-g", two_gpus}, gpus(zelgpu::EventFilter())},
      {{"--event-id", "7", "--gpu", two_gpus}, gpus(events({7}))},
      {{"--severity", "debug", "-g", two_gpus}, gpus(match(1, 0))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Join(c.args));
    // Forgets the previous case's call, so that the count of one below speaks for this run alone.
    agent().ClearCalls();
    std::vector<std::string> args = {"show", "events"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    fake::RunResult r = Corvadm(args);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, "Number of events: 0\n");
    auto calls = agent().Calls(kEventGet);
    ASSERT_EQ(calls.size(), 1u);
    // The filter is always sent, also when empty.
    zelgpu::EventRequest expected;
    *expected.mutable_filter() = c.filter;
    // Comparing encoded bytes, not single fields, also catches a filter part that is present but
    // empty, and ids in another order.
    EXPECT_EQ(calls[0].bytes, fake::Bytes(expected));
  }
}

TEST_F(ShowEventsTest, ChecksFailWithUsageBeforeAnyCall) {
  // The second case pairs this message with the id "bad", so the check of the combination must
  // come before the ids are parsed. Its category 0 also shows that a flag counts as given whatever
  // its value.
  const std::string combined =
      "Invalid arguments, only \"severity\" or \"category\" cannot be specified with "
      "\"event-id\"";
  // Ids are split at commas and not trimmed, so "1, 2" reports " 2" and the message shows two
  // spaces. An empty piece is reported as an empty id. -2147483649 is one below the smallest
  // 32-bit integer.
  const corvadm_e2e::UsageCase cases[] = {
      {{"--event-id", "1", "--severity", "info"}, combined},
      {{"--event-id", "bad", "--category", "0"}, combined},
      {{"--event-id", "14"}, "Invalid event id 14 in the event list"},
      {{"--event-id", "1, 2"}, "Invalid event id  2 in the event list"},
      {{"--event-id", ""}, "Invalid event id  in the event list"},
      {{"--event-id", "1,,2"}, "Invalid event id  in the event list"},
      {{"--event-id", "0x1"}, "Invalid event id 0x1 in the event list"},
      {{"--event-id", "+-1"}, "Invalid event id +-1 in the event list"},
      {{"--event-id", "-2147483649"}, "Invalid event id -2147483649 in the event list"},
      {{"--severity", "Info"}, "Invalid event \"severity\" level, refer to help string"},
      {{"--severity", ""}, "Invalid event \"severity\" level, refer to help string"},
      {{"--category", "1"}, "Invalid event \"category\""},
      {{"-g", std::string(kGPU1) + ",nope"}, "Incorrect id nope"},
      {{"--gpu", ""}, "Incorrect id "},
  };
  ExpectUsageErrors({"show", "events"}, cases);
  fake::RunResult r = Corvadm({"show", "events", "extra"});
  // Only the start is compared, because the usage text follows it.
  EXPECT_TRUE(r.err.starts_with("Error: Invalid argument\nUsage:\n")) << r.err;
  EXPECT_TRUE(agent().Calls().empty());
}

TEST_F(ShowEventsTest, ListsEveryEventThenTheCount) {
  agent().Script(kEventGet, fake::Reply(ListingEvents()));
  fake::RunResult r = Corvadm({"show", "events"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err, "");
  // The fixture follows ListingEvents() event by event, so a change to one needs the matching
  // change in the other.
  EXPECT_EQ(r.out, Fixture("show_events.txt"));
}

// Comparing the whole of standard error proves that no usage text follows, unlike the flag checks
// above. Standard output must stay empty, so not even the count line appears. RawReply supplies
// bytes directly: one case does not decode, the other decodes to a failed status.
TEST_F(ShowEventsTest, FailuresAfterTheChecksPrintOnlyTheErrorLine) {
  const struct {
    fake::Answer answer;
    std::string error;
  } cases[] = {
      {fake::Fail(grpc::UNAVAILABLE, "agent down"),
       "Getting events failed, err rpc error: code = Unavailable desc = agent down"},
      {fake::RawReply("\x1a\x03\x22\x01"),
       "Getting events failed, err rpc error: code = Internal desc = grpc: failed to unmarshal "
       "the received message: unexpected EOF"},
      {fake::RawReply("\x08\x05\x10\x01"), "Operation failed with API_STATUS_NOT_FOUND error"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    agent().Script(kEventGet, c.answer);
    fake::RunResult r = Corvadm({"show", "events"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "Error: " + c.error + "\n");
  }
}

}  // namespace
}  // namespace corvadm_stream
