// debug update gpu reset: exactly one reset choice, always sent as true.
#include <gtest/gtest.h>

#include "gpu.pb.h"
#include "support/corvadm_e2e.h"
#include "wire_bytes.h"

namespace corvadm_update {
namespace {

// Runs the reset command as a user would, against the simulated agent, and compares exit code,
// both outputs and the request as raw bytes. The fixture scripts a successful answer before each
// test, and every case table goes through Reset(), which puts the case's flags behind the fixed
// command words. Calls recorded by the agent outlive a single run, so a test either clears them
// per case or checks them once after its loop.
constexpr char kGPUReset[] = "/zelgpu.GPUSvc/GPUReset";

const char kOneOf[] =
    "Invalid arguments, one of \"clocks\", \"fans\", \"power-profile\", \"power-overdrive\", "
    "\"zlk-error\", \"perf-determinism\", \"compute-partition\", \"nps-mode\" must be specified";
// Expected as soon as two choices are present, whatever their values: "--zlk-error=false
// --nps-mode=false" fails with it too.
const char kExclusive[] =
    "Invalid arguments, \"clocks\", \"fans\", \"power-profile\", \"power-overdrive\", "
    "\"zlk-error\", \"perf-determinism\", \"compute-partition\", \"nps-mode\" are mutually "
    "exlcusive, specify only one";

class ResetTest : public corvadm_e2e::AgentTest {
 protected:
  void SetUp() override {
    AgentTest::SetUp();
    // An empty response leaves status and error code at zero, which the command reports as
    // success. The handler test scripts the same method again for each of its cases.
    agent().Script(kGPUReset, fake::Reply(zelgpu::GPUResetResponse()));
  }

  fake::RunResult Reset(const std::vector<std::string>& flags) {
    std::vector<std::string> args = {"debug", "update", "gpu", "reset"};
    args.insert(args.end(), flags.begin(), flags.end());
    return Corvadm(args, {"GRPC_CONN_TIMEOUT=5"});
  }
};

TEST_F(ResetTest, SendsTheChosenResetAsTrue) {
  const struct {
    const char* flag;
    int field;  // of the reset choice in GPUResetRequest
  } cases[] = {
      {"--clocks", 2},           {"--clocks=false", 2},      {"--fans", 3},
      {"--power-profile", 4},    {"--power-overdrive", 5},   {"--zlk-error", 6},
      {"--perf-determinism", 7}, {"--compute-partition", 8}, {"--nps-mode=0", 9},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.flag);
    // Without this the second case would find two calls and fail the size check below.
    agent().ClearCalls();
    fake::RunResult r = Reset({"-i", kId, c.flag});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, "Resetting GPU succeeded\n");
    EXPECT_EQ(r.err, "");
    std::vector<fake::Call> calls = agent().Calls(kGPUReset);
    ASSERT_EQ(calls.size(), 1u);
    // The value is 1 even for "--clocks=false" and "--nps-mode=0", because giving the flag is what
    // makes the choice. For --nps-mode=0 the id field is followed by the bytes 48 01: 9 << 3 is
    // 0x48, then the value 1.
    EXPECT_EQ(calls[0].bytes, Len(1, kIdBytes) + Num(c.field, 1));
  }
}

TEST_F(ResetTest, CheckFailuresPrintTheUsageAndCallNothing) {
  const struct {
    std::vector<std::string> flags;
    std::string error;
  } cases[] = {
      {{}, "Incorrect id "},
      {{"--clocks"}, "Incorrect id "},
      {{"--id", "nope", "--clocks", "--fans"}, "Incorrect id nope"},
      {{"--id", kId}, kOneOf},
      {{"--id", kId, "--clocks", "--fans"}, kExclusive},
      {{"--id", kId, "--zlk-error=false", "--nps-mode=false"}, kExclusive},
      // The update's flags are not the reset's: its compute-partition takes
      // no word, which is left over.
      {{"--id", kId, "--admin-state", "up"}, "unknown flag: --admin-state"},
      {{"--id", kId, "--compute-partition", "spx"}, "Invalid argument"},
  };
  for (const auto& c : cases) {
    std::string words;
    for (const std::string& f : c.flags) words += f + " ";
    SCOPED_TRACE(words);
    fake::RunResult r = Reset(c.flags);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out, "");
    // The newline right after the message pins its end, so "Incorrect id " with an empty id cannot
    // match "Incorrect id nope".
    EXPECT_TRUE(r.err.starts_with("Error: " + c.error + "\nUsage:\n")) << r.err;
  }
  // Nothing is cleared in the loop, so a call made by any case shows up here.
  EXPECT_TRUE(agent().Calls().empty());
}

TEST_F(ResetTest, HandlerFailuresPrintOnlyTheErrorLine) {
  zelgpu::GPUResetResponse refused;
  // The error code stays unset, hence ERR_CODE_NONE in the expected line. The raw reply in the
  // table sets both fields by number: status 1 and code 4100.
  refused.set_apistatus(types::API_STATUS_OPERATION_NOT_SUPPORTED);
  const struct {
    fake::Answer answer;
    std::string error;
  } cases[] = {
      {fake::Fail(grpc::UNAVAILABLE, "agent down"),
       "Resetting GPU failed, err rpc error: code = Unavailable desc = agent down"},
      {fake::Reply(refused),
       "Operation failed with error API_STATUS_OPERATION_NOT_SUPPORTED, error code ERR_CODE_NONE"},
      {fake::RawReply(Num(1, 1) + Num(2, 4100)),
       "Operation failed with error API_STATUS_ERR, error code "
       "ERR_CODE_GPU_CLOCK_TYPE_FREQ_RANGE_UPDATE_NOT_SUPPORTED"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    agent().Script(kGPUReset, c.answer);
    fake::RunResult r = Reset({"--id", kId, "--fans"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "Error: " + c.error + "\n");
  }
}

}  // namespace
}  // namespace corvadm_update
