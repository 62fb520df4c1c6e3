// debug update gpu against the simulated agent: what goes back is the
// GPUSpec the agent sent, unknown fields included, with only the named
// changes; and how the handler fails.
#include <gtest/gtest.h>

#include <functional>

#include "gpu.pb.h"
#include "support/corvadm_e2e.h"
#include "wire_bytes.h"

namespace corvadm_update {
namespace {

constexpr char kGPUGet[] = "/zelgpu.GPUSvc/GPUGet";
constexpr char kGPUUpdate[] = "/zelgpu.GPUSvc/GPUUpdate";

// The GPUSpec of the first GPU, known fields in order, then fields the
// schema does not know: in a power cap, in a clock range, in the RASSpec and
// in the GPUSpec itself. Two ranges are of the system clock type.
const std::string kSpec =
    Len(1, kIdBytes) + Num(2, 1) + Num(3, 10) +                   // Id, AdminState, OverDriveLevel
    Len(4, Num(1, 1) + Num(2, 750) + Num(15, 7)) +                // PPT0 750 W, unknown 15
    Len(4, Num(1, 2) + Num(2, 700)) +                             // PPT1 700 W
    Num(5, 1) +                                                   // PerformanceLevel auto
    Len(6, Num(1, 3) + Num(2, 500) + Num(3, 2100) + Num(9, 1)) +  // system, unknown 9
    Len(6, Num(1, 2) + Num(2, 900) + Num(3, 1300)) +              // memory
    Len(6, Num(1, 3) + Num(2, 400) + Num(3, 450)) +               // system again
    Num(7, 40) + Len(8, Num(3, 5)) +                              // FanSpeed, RASSpec
    Num(9, 1) + Num(10, 1) +                                      // SPX, NPS1
    Num(99, 12345) + Len(100, "future");                          // unknown

// Two GPUs, each with status bytes; only the first one's GPUSpec goes back.
const std::string kReply = Len(3, Len(1, kSpec) + Len(2, Num(1, 0)) + Num(50, 1)) +
                           Len(3, Len(1, Len(1, std::string(16, '\x07')) + Num(2, 2)));

// The power caps replaced as a whole: PPT0, then PPT1.
void SetCaps(zelgpu::GPUSpec* spec, std::vector<uint64_t> watts) {
  spec->clear_gpupowercap();
  for (size_t i = 0; i < watts.size(); ++i) {
    zelgpu::GPUPowerCap* cap = spec->add_gpupowercap();
    cap->set_type(i == 0 ? zelgpu::GPU_POWER_CAP_TYPE_PPT0 : zelgpu::GPU_POWER_CAP_TYPE_PPT1);
    cap->set_powercap(watts[i]);
  }
}

zelgpu::GPUClockFrequencyRange NewRange(zelgpu::GPUClockType type, uint32_t low, uint32_t high) {
  zelgpu::GPUClockFrequencyRange range;
  range.set_clocktype(type);
  range.set_lowfrequency(low);
  range.set_highfrequency(high);
  return range;
}

class UpdateTest : public corvadm_e2e::AgentTest {
 protected:
  void SetUp() override {
    AgentTest::SetUp();
    agent().Script(kGPUGet, fake::RawReply(kReply));
    agent().Script(kGPUUpdate, fake::Reply(zelgpu::GPUUpdateResponse()));
  }

  fake::RunResult Update(std::vector<std::string> flags) {
    std::vector<std::string> args = {"debug", "update", "gpu", "--id", kId};
    args.insert(args.end(), flags.begin(), flags.end());
    return Corvadm(args);
  }

  // The bytes of the one update request.
  std::string SentUpdate() {
    std::vector<fake::Call> calls = agent().Calls(kGPUUpdate);
    EXPECT_EQ(calls.size(), 1u);
    return calls.empty() ? std::string() : calls[0].bytes;
  }
};

TEST_F(UpdateTest, WithoutChangesSendsTheReceivedSpecByteForByte) {
  fake::RunResult r = Update({});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "Updating GPU succeeded\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(SentUpdate(), Len(1, kSpec));

  auto gets = agent().Requests<zelgpu::GPUGetRequest>(kGPUGet);
  ASSERT_EQ(gets.size(), 1u);
  ASSERT_EQ(gets[0].id_size(), 1);
  EXPECT_EQ(gets[0].id(0), kIdBytes);
  EXPECT_FALSE(gets[0].has_filter());
}

// The expected request is the received GPUSpec as the stock parser reads it
// (unknown fields kept), with the case's changes, encoded by the stock
// library: an encoder independent of corvadm's.
TEST_F(UpdateTest, ChangesOnlyTheNamedFields) {
  using Spec = zelgpu::GPUSpec;
  const struct {
    std::vector<std::string> flags;
    std::function<void(Spec*)> change;
  } cases[] = {
      {{"--admin-state", "DOWN"}, [](Spec* s) { s->set_adminstate(zelgpu::GPU_ADMIN_STATE_DOWN); }},
      {{"-a", "up"}, [](Spec*) {}},
      {{"-o", "25"}, [](Spec* s) { s->set_overdrivelevel(25); }},
      {{"-o", "0"}, [](Spec* s) { s->set_overdrivelevel(0); }},
      {{"-p", "200,250"},
       [](Spec* s) {
         SetCaps(s, {200, 250});
       }},
      {{"--power-cap", " 300 "}, [](Spec* s) { SetCaps(s, {300}); }},
      {{"-p", "18446744073709551615"}, [](Spec* s) { SetCaps(s, {UINT64_MAX}); }},
      {{"-l", "MemClock"},
       [](Spec* s) { s->set_performancelevel(zelgpu::GPU_PERF_LEVEL_STABLE_MIN_MCLK); }},
      {{"--perf-level", "none"},
       [](Spec* s) { s->set_performancelevel(zelgpu::GPU_PERF_LEVEL_NONE); }},
      // Every range of the chosen type is replaced in its place by a new one
      // (the first one's unknown field does not go back); the order of the
      // two numbers is not tested and what follows them is not read.
      {{"-t", "System", "-c", "1600-500MHz"},
       [](Spec* s) {
         for (int i : {0, 2}) {
           *s->mutable_clockfrequency(i) = NewRange(zelgpu::GPU_CLOCK_TYPE_SYSTEM, 1600, 500);
         }
       }},
      {{"--clock-type", "memory", "--clock-frequency", "0-4294967295"},
       [](Spec* s) {
         s->mutable_clockfrequency(1)->set_lowfrequency(0);
         s->mutable_clockfrequency(1)->set_highfrequency(UINT32_MAX);
       }},
      // No range of that type: nothing is added.
      {{"-t", "data", "-c", "1-2"}, [](Spec*) {}},
      {{"-s", "18446744073709551615"}, [](Spec* s) { s->set_fanspeed(UINT64_MAX); }},
      {{"--compute-partition", "cpx"},
       [](Spec* s) { s->set_computepartitiontype(zelgpu::GPU_COMPUTE_PARTITION_TYPE_CPX); }},
      {{"-m", "NPS4"},
       [](Spec* s) { s->set_memorypartitiontype(zelgpu::GPU_MEMORY_PARTITION_TYPE_NPS4); }},
      {{"-a", "down", "-o", "5", "-p", "100", "-l", "high", "-t", "video", "-c", "7-8", "-s", "3",
        "--compute-partition", "DPX", "-m", "nps8"},
       [](Spec* s) {
         s->set_adminstate(zelgpu::GPU_ADMIN_STATE_DOWN);
         s->set_overdrivelevel(5);
         SetCaps(s, {100});
         s->set_performancelevel(zelgpu::GPU_PERF_LEVEL_HIGH);
         s->set_fanspeed(3);
         s->set_computepartitiontype(zelgpu::GPU_COMPUTE_PARTITION_TYPE_DPX);
         s->set_memorypartitiontype(zelgpu::GPU_MEMORY_PARTITION_TYPE_NPS8);
       }},
  };
  for (const auto& c : cases) {
    std::string args;
    for (const std::string& f : c.flags) args += f + " ";
    SCOPED_TRACE(args);
    agent().ClearCalls();
    fake::RunResult r = Update(c.flags);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, "Updating GPU succeeded\n");

    zelgpu::GPUUpdateRequest expected;
    ASSERT_TRUE(expected.add_spec()->ParseFromString(kSpec));
    c.change(expected.mutable_spec(0));
    EXPECT_EQ(SentUpdate(), fake::Bytes(expected));
  }
}

// A replaced range is a new record: the unknown field 127 of the received
// memory range does not go back.
TEST_F(UpdateTest, AReplacedRangeCarriesNoUnknownFields) {
  agent().Script(kGPUGet, fake::RawReply(FromHex(
                              "1a1f0a1d0a105c9e2f418a074d3b9f126e401c00a0033209080210011802f80703")));
  fake::RunResult r = Corvadm({"debug", "update", "gpu", "-i",
                               "5c9e2f41-8a07-4d3b-9f12-6e401c00a003", "-t", "memory", "-c",
                               "500-1600"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "Updating GPU succeeded\n");
  EXPECT_EQ(SentUpdate(),
            FromHex("0a1c0a105c9e2f418a074d3b9f126e401c00a0033208080210f40318c00c"));
}

TEST_F(UpdateTest, HandlerFailuresPrintOnlyTheErrorLine) {
  zelgpu::GPUUpdateResponse refused;
  refused.set_apistatus(types::API_STATUS_INVALID_ARG);
  refused.set_errorcode(types::ERR_CODE_GPU_OVERDRIVE_OUT_OF_RANGE);
  zelgpu::GPUUpdateResponse unnamed;
  unnamed.set_apistatus(static_cast<types::ApiStatus>(77));
  unnamed.set_errorcode(static_cast<types::ErrorCode>(9));
  const fake::Answer ok_get = fake::RawReply(kReply);
  const struct {
    fake::Answer get, update;
    std::string error;
    bool updated;  // the update was sent
  } cases[] = {
      {fake::Fail(grpc::UNAVAILABLE, "agent down"), fake::Reply(refused),
       "Getting GPU failed, err rpc error: code = Unavailable desc = agent down", false},
      {fake::RawReply(Num(1, 5)), fake::Reply(refused),
       "Get GPU failed with API_STATUS_NOT_FOUND error", false},
      {fake::RawReply(Num(1, 88)), fake::Reply(refused), "Get GPU failed with 88 error", false},
      {fake::RawReply(""), fake::Reply(refused), "GPU object not found", false},
      {fake::RawReply(Len(3, Len(2, "")) + Len(3, Len(1, kSpec))), fake::Reply(refused),
       "GPU object not found", false},
      {ok_get, fake::Fail(grpc::DEADLINE_EXCEEDED, "late"),
       "Updating GPU failed, err rpc error: code = DeadlineExceeded desc = late", true},
      {ok_get, fake::Reply(refused),
       "Operation failed with error API_STATUS_INVALID_ARG, error code "
       "ERR_CODE_GPU_OVERDRIVE_OUT_OF_RANGE",
       true},
      {ok_get, fake::Reply(unnamed), "Operation failed with error 77, error code 9", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    agent().ClearCalls();
    agent().Script(kGPUGet, c.get);
    agent().Script(kGPUUpdate, c.update);
    fake::RunResult r = Update({"-o", "5"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "Error: " + c.error + "\n");
    EXPECT_EQ(agent().Calls(kGPUUpdate).size(), c.updated ? 1u : 0u);
  }
}

TEST_F(UpdateTest, LeftoverWordsFailBeforeConnecting) {
  fake::RunResult r = Update({"-o", "5", "extra"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_TRUE(r.err.starts_with("Error: Invalid argument\nUsage:\n")) << r.err;
  EXPECT_TRUE(agent().Calls().empty());
}

}  // namespace
}  // namespace corvadm_update
