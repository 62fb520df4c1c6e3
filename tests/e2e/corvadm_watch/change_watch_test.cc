// debug create gpu-watch and debug delete gpu-watch: the requests they send,
// their checks and their failures.
#include <gtest/gtest.h>

#include "support/corvadm_e2e.h"
#include "watch_records.h"

namespace corvadm_watch {
namespace {

using corvadm_e2e::IdBytes;

// Drives the create and delete commands against the simulated agent and checks the bytes they send
// and the text they print. Create() fixes the two GPUs and lets a test vary the attribute words
// and the watch id; other command lines are spelled out in full. Expected requests are built with
// the protobuf classes and compared in encoded form. A test that expects a request scripts the
// answer for that method first, while the argument checks run unscripted and end by proving that
// no call arrived.
constexpr char kCreate[] = "/zelgpu.GPUWatchSvc/GPUWatchCreate";
constexpr char kDelete[] = "/zelgpu.GPUWatchSvc/GPUWatchDelete";
const std::string kTwoGPUs = std::string(kGPU1) + "," + kGPU2;

// Both ends are included: Range(58, 63) gives six ids, and a first above last gives none.
std::vector<int> Range(int first, int last) {
  std::vector<int> ids;
  for (int id = first; id <= last; ++id) ids.push_back(id);
  return ids;
}

class ChangeWatchTest : public corvadm_e2e::AgentTest {
 protected:
  fake::RunResult Create(const std::string& attrs, const std::string& id = kWatchA) {
    return Corvadm({"debug", "create", "gpu-watch", "-i", id, "-g", kTwoGPUs, "-a", attrs});
  }
};

TEST_F(ChangeWatchTest, CreateSendsTheAttributesOfEachWordInOrder) {
  agent().Script(kCreate, fake::Reply(zelgpu::GPUWatchResponse()));
  // The words ecc-total and ecc-count together must give these 40 ids in ascending order; the case
  // does not say where the first word's ids end.
  std::vector<int> ecc = Range(10, 49);
  const struct {
    std::string attrs;
    // Order and repeats matter. One word may stand for several ids, zlk-tx for eight that
    // alternate between 50 to 53 and 54 to 57, and a word given twice sends its id twice.
    std::vector<int> ids;
  } cases[] = {
      {"gpu-clock", {1}},
      {"GPU-Clock,MEMORY-clock", {1, 2}},
      {"memory-temp,gpu-temp,power-usage,gpu-util,memory-usage,pcie-bandwidth",
       {3, 4, 5, 8, 9, 64}},
      {"zlk-tx", {50, 54, 51, 55, 52, 56, 53, 57}},
      {"zlk-throughput", Range(58, 63)},
      {"ecc-total,ecc-count", ecc},
      {"gpu-clock,gpu-clock", {1, 1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.attrs);
    agent().ClearCalls();
    fake::RunResult r = Create(c.attrs);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, "GPU watch " + std::string(kWatchA) + " created successfully\n");
    zelgpu::GPUWatchRequest expected;
    zelgpu::GPUWatchSpec* spec = expected.add_spec();
    spec->set_id(IdBytes(kWatchA));
    spec->add_gpu(IdBytes(kGPU1));
    spec->add_gpu(IdBytes(kGPU2));
    // The cast lets the table hold plain numbers instead of enum names.
    for (int id : c.ids) spec->add_attribute(static_cast<zelgpu::GPUWatchAttrId>(id));
    auto calls = agent().Calls(kCreate);
    ASSERT_EQ(calls.size(), 1u);
    // Repeated fields are encoded in the order they were added, so this also fails on swapped GPUs
    // or attributes.
    EXPECT_EQ(calls[0].bytes, fake::Bytes(expected));
  }
}

TEST_F(ChangeWatchTest, SuccessShowsTheIdAsTyped) {
  agent().Script(kCreate, fake::Reply(zelgpu::GPUWatchResponse()));
  agent().Script(kDelete, fake::Reply(zelgpu::GPUWatchDeleteResponse()));
  // The same id as kWatchA, in braces and upper case. The output must repeat this spelling, while
  // the request below carries the 16 bytes that kWatchA stands for.
  const std::string typed = "{3F2E0000-0000-4000-8000-00000000000A}";
  EXPECT_EQ(Create("gpu-clock", typed).out, "GPU watch " + typed + " created successfully\n");
  fake::RunResult r = Corvadm({"debug", "delete", "gpu-watch", "--id", typed});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "GPU watch " + typed + " deleted successfully\n");
  zelgpu::GPUWatchDeleteRequest expected;
  expected.add_id(IdBytes(kWatchA));
  auto calls = agent().Calls(kDelete);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].bytes, fake::Bytes(expected));
}

// The create check runs before the parser's required-flag test, so absent
// flags fail as empty texts.
TEST_F(ChangeWatchTest, ChecksFailWithUsageBeforeAnyCall) {
  // Words are split at commas and not trimmed: "gpu-clock, gpu-temp" fails on the leading blank of
  // its second word, and "gpu-clock," on the empty word after the comma.
  const std::string invalid_attr = "Invalid GPU watch attribute specified";
  const corvadm_e2e::UsageCase create_cases[] = {
      {{"-g", kGPU1, "-a", "gpu-clock"}, "Incorrect id "},
      {{"-i", "x", "-g", kGPU1, "-a", "gpu-clock"}, "Incorrect id x"},
      {{"-i", kWatchA, "-a", "gpu-clock"}, "Incorrect id "},
      {{"-i", kWatchA, "-g", std::string(kGPU1) + ",bad", "-a", "gpu-clock"}, "Incorrect id bad"},
      {{"-i", kWatchA, "-g", kGPU1}, invalid_attr},
      {{"-i", kWatchA, "-g", kGPU1, "-a", "gpu-clock, gpu-temp"}, invalid_attr},
      {{"-i", kWatchA, "-g", kGPU1, "-a", "gpu-clock,"}, invalid_attr},
      {{"-i", kWatchA, "-g", kGPU1, "-a", "pcie-tx"}, invalid_attr},
      {{"-i", kWatchA, "-g", kGPU1, "-a", "gpu-clock", "extra"}, "Invalid argument"},
  };
  ExpectUsageErrors({"debug", "create", "gpu-watch"}, create_cases);
  // Unlike create, delete without flags is stopped by the required-flag test, so the message names
  // the flag and not an empty id.
  const corvadm_e2e::UsageCase delete_cases[] = {
      {{}, "required flag(s) \"id\" not set"},
      {{"-i", kWatchA, "extra"}, "Invalid argument"},
  };
  ExpectUsageErrors({"debug", "delete", "gpu-watch"}, delete_cases);
  // The delete handler checks its id after silencing usage.
  fake::RunResult r = Corvadm({"debug", "delete", "gpu-watch", "-i", "nope"});
  // The exact match on the error line proves that no usage text follows, in contrast to the cases
  // above.
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err, "Error: Incorrect id nope\n");
  EXPECT_TRUE(agent().Calls().empty());
}

TEST_F(ChangeWatchTest, FailuresOfTheCallPrintOnlyTheErrorLine) {
  const struct {
    const char* method;
    std::vector<std::string> args;
    std::string action;
  } commands[] = {
      {kCreate,
       {"debug", "create", "gpu-watch", "-i", kWatchA, "-g", kGPU1, "-a", "gpu-util"},
       "Creating GPU watch failed, err "},
      {kDelete, {"debug", "delete", "gpu-watch", "-i", kWatchA}, "Deleting GPU watch failed, err "},
  };
  for (const auto& c : commands) {
    SCOPED_TRACE(c.action);
    // Built anew for each command because two of the messages start with its action text. The lone
    // byte 08 announces a varint in field 1 that never comes, so decoding fails. With 08 05 the
    // reply decodes and carries status 5, and that message has no action prefix.
    const std::pair<fake::Answer, std::string> answers[] = {
        {fake::Fail(grpc::UNAVAILABLE, "agent down"),
         c.action + "rpc error: code = Unavailable desc = agent down"},
        {fake::RawReply("\x08"),
         c.action + "rpc error: code = Internal desc = grpc: failed to unmarshal the received "
                    "message: unexpected EOF"},
        {fake::RawReply("\x08\x05"), "Operation failed with API_STATUS_NOT_FOUND error"},
    };
    for (const auto& [answer, error] : answers) {
      agent().Script(c.method, answer);
      fake::RunResult r = Corvadm(c.args);
      EXPECT_EQ(r.exit_code, 1);
      EXPECT_EQ(r.out, "");
      EXPECT_EQ(r.err, "Error: " + error + "\n");
    }
  }
}

}  // namespace
}  // namespace corvadm_watch
