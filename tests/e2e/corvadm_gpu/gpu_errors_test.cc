// The failures every GPU show command shares: leftover words, bad ids, call
// errors, replies that do not decode and a failed ApiStatus.
#include <gtest/gtest.h>

#include "gpu_records.h"
#include "support/corvadm_e2e.h"

namespace corvadm_gpu {
namespace {

using corvadm_e2e::Join;

struct Command {
  std::vector<std::string> args;
  const char* method;
  bool stream;
  std::string call_failed;  // the error line's text before the call's error
  std::string end;          // what follows the call's error in the message
};

const Command kCommands[] = {
    {{"show", "gpu"}, "/zelgpu.GPUSvc/GPUGet", false, "Getting GPU failed, err ", ""},
    {{"show", "gpu", "all"}, "/zelgpu.GPUSvc/GPUGet", false, "Getting GPU failed, err ", ""},
    {{"show", "gpu", "statistics"}, "/zelgpu.GPUSvc/GPUGet", false, "Getting GPU failed, err ", ""},
    {{"show", "gpu", "compute-partition"},
     "/zelgpu.GPUSvc/GPUComputePartitionGet",
     false,
     "Getting GPU failed, err ",
     ""},
    {{"show", "gpu", "cper-records"},
     "/zelgpu.GPUSvc/GPUCPERGet",
     false,
     "Getting GPU CPER failed, err ",
     ""},
    {{"show", "gpu", "bad-page"},
     "/zelgpu.DebugGPUSvc/GPUBadPageGet",
     true,
     "GPU bad page get failure, err ",
     "\n"},
};

class GpuErrorsTest : public corvadm_e2e::AgentTest {
 protected:
  fake::RunResult Run(const Command& c, std::vector<std::string> extra = {}) {
    std::vector<std::string> args = c.args;
    args.insert(args.end(), extra.begin(), extra.end());
    return Corvadm(args);
  }
  // A reply of the command's method made of these bytes.
  void Answer(const Command& c, const std::string& bytes) {
    agent().Script(c.method, c.stream ? fake::Stream({bytes}) : fake::RawReply(bytes));
  }
};

// Errors before usage is silenced print the usage; no call is made.
TEST_F(GpuErrorsTest, LeftoverWordsAndBadIdsFailBeforeConnecting) {
  for (const Command& c : kCommands) {
    SCOPED_TRACE(Join(c.args));
    fake::RunResult r = Run(c, {"extra"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_TRUE(r.err.starts_with("Error: Invalid argument\nUsage:\n")) << r.err;
    for (const char* id : {"not-a-uuid", "00112233-4455-6677-8899-aabbccddeef",
                           "0011223-34455-6677-8899-aabbccddeeff", ""}) {
      r = Run(c, {"--id", id});
      EXPECT_EQ(r.exit_code, 1);
      EXPECT_EQ(r.out, "");
      EXPECT_TRUE(r.err.starts_with("Error: Incorrect id " + std::string(id) + "\nUsage:\n"))
          << r.err;
    }
  }
  EXPECT_TRUE(agent().Calls().empty());
}

TEST_F(GpuErrorsTest, CallErrorsCarryTheCallsText) {
  for (const Command& c : kCommands) {
    SCOPED_TRACE(Join(c.args));
    agent().Script(c.method, fake::Fail(grpc::UNAVAILABLE, "agent down"));
    fake::RunResult r = Run(c);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "Error: " + c.call_failed + "rpc error: code = Unavailable desc = agent down" +
                         c.end + "\n");
  }
}

// Not run under the sanitizers (label no_sanitizer): a code past gRPC's
// names is undefined behaviour inside gRPC's own headers, in the simulated
// agent that sends it and in corvadm that receives it (see
// StatusText.NamesACodeBeyondGrpcsNamesByNumber).
TEST_F(GpuErrorsTest, CodeBeyondGrpcsNamesIsShownByNumber) {
  const Command& c = kCommands[0];
  agent().Script(c.method, fake::Fail(static_cast<grpc::StatusCode>(42), "odd"));
  fake::RunResult r = Run(c);
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "Error: Getting GPU failed, err rpc error: code = Code(42) desc = odd\n");
}

TEST_F(GpuErrorsTest, RepliesThatDoNotDecodeAreCallErrors) {
  for (const Command& c : kCommands) {
    SCOPED_TRACE(Join(c.args));
    Answer(c, "\x08\x05\x1a\x09");  // ApiStatus 5, then a record cut short
    fake::RunResult r = Run(c);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "Error: " + c.call_failed +
                         "rpc error: code = Internal desc = grpc: failed to unmarshal the "
                         "received message: unexpected EOF" +
                         c.end + "\n");
  }
}

// A decode error names the record member, which can differ from the field.
TEST_F(GpuErrorsTest, DecodeErrorNamesTheMember) {
  // Response[0].Status.VRAMStatus holding field 3 (Size) with wire type 2.
  agent().Script("/zelgpu.GPUSvc/GPUGet",
                 fake::RawReply(std::string("\x1a\x07\x12\x05\x92\x01\x02\x1a\x00", 9)));
  fake::RunResult r = Corvadm({"show", "gpu"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err,
            "Error: Getting GPU failed, err rpc error: code = Internal desc = grpc: failed to "
            "unmarshal the received message: proto: wrong wireType = 2 for field Size_\n");
}

TEST_F(GpuErrorsTest, FailedApiStatusPrintsOnlyTheErrorLine) {
  for (const Command& c : kCommands) {
    SCOPED_TRACE(Join(c.args));
    for (const auto& [bytes, name] :
         {std::pair<std::string, std::string>{"\x08\x05", "API_STATUS_NOT_FOUND"},
          {"\x08\x63", "99"}}) {
      Answer(c, bytes);
      fake::RunResult r = Run(c);
      EXPECT_EQ(r.exit_code, 1);
      EXPECT_EQ(r.out, "");
      EXPECT_EQ(r.err, "Error: Operation failed with " + name + " error\n");
    }
  }
}

}  // namespace
}  // namespace corvadm_gpu
