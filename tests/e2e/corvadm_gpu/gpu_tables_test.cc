// show gpu compute-partition, cper-records and bad-page: their tables, JSON
// and YAML, the CPER severity words and the bad-page stream.
#include <gtest/gtest.h>

#include <chrono>

#include "gpu_records.h"
#include "support/corvadm_e2e.h"

namespace corvadm_gpu {
namespace {

using corvadm_e2e::Fixture;
using corvadm_e2e::IdBytes;
using corvadm_e2e::Join;

// Full gRPC method names, used both to script an answer and to look up the requests received. Bad
// pages belong to a different service from the other two.
constexpr char kPartitionGet[] = "/zelgpu.GPUSvc/GPUComputePartitionGet";
constexpr char kCperGet[] = "/zelgpu.GPUSvc/GPUCPERGet";
constexpr char kBadPageGet[] = "/zelgpu.DebugGPUSvc/GPUBadPageGet";

// The first n lines of text, line breaks included.
std::string FirstLines(const std::string& text, int n) {
  // end is the offset just past the last line break found. For "a\nb\nc" and n = 2 it goes 0, 2,
  // 4, and the result is "a\nb\n". With fewer than n line breaks the whole text comes back, and n
  // = 0 gives an empty string.
  size_t end = 0;
  for (int i = 0; i < n && end != std::string::npos; ++i) {
    end = text.find('\n', end);
    // Without the test, adding one to npos would wrap to 0 and the search would start over.
    if (end != std::string::npos) ++end;
  }
  return end == std::string::npos ? text : text.substr(0, end);
}

// Adds nothing to AgentTest, from which the tests take agent(), Corvadm and ExpectOutput; it only
// gives them a suite name.
class GpuTablesTest : public corvadm_e2e::AgentTest {};

TEST_F(GpuTablesTest, ComputePartitions) {
  // One scripted answer serves both runs below; scripting the method again replaces it.
  agent().Script(kPartitionGet, fake::Reply(Partitions()));
  ExpectOutput({"show", "gpu", "compute-partition"}, Fixture("partitions.txt"));
  ExpectOutput({"show", "gpu", "compute-partition", "--json"}, Fixture("partitions.json"));

  agent().Script(kPartitionGet, fake::Reply(YamlPartitions()));
  ExpectOutput({"show", "gpu", "compute-partition", "-y"}, Fixture("partitions.yaml"));
  // With both flags given YAML wins, hence the same fixture as for -y alone.
  ExpectOutput({"show", "gpu", "compute-partition", "--json", "--yaml"},
               Fixture("partitions.yaml"));

  ASSERT_EQ(Corvadm({"show", "gpu", "compute-partition", "-i", kIdC}).exit_code, 0);
  // Requests holds those of the earlier runs in this test too, so back() picks the one just sent
  // with -i. The id must arrive as raw bytes, not as the text typed.
  auto sent = agent().Requests<zelgpu::GPUComputePartitionGetRequest>(kPartitionGet);
  ASSERT_EQ(sent.back().id_size(), 1);
  EXPECT_EQ(sent.back().id(0), IdBytes(kIdC));
}

TEST_F(GpuTablesTest, CperRecords) {
  agent().Script(kCperGet, fake::Reply(CperRecords()));
  ExpectOutput({"show", "gpu", "cper-records"}, Fixture("cper.txt"));
  ExpectOutput({"show", "gpu", "cper-records", "-j"}, Fixture("cper.json"));
}

// A reply above gRPC's default receive limit of 4 MiB: a record id of 5 MiB,
// numbered so that a piece lost or repeated would show.
TEST_F(GpuTablesTest, CperReplyOverFourMiBArrivesWhole) {
  std::string id = "R-3";
  // Grows as R-3/0/1/2 and so on until it reaches 5 << 20 = 5242880 bytes, against the default
  // limit of 4194304.
  for (int i = 0; id.size() < (size_t{5} << 20); ++i) id += "/" + std::to_string(i);
  zelgpu::GPUCPERGetResponse reply = CperRecords();
  // This is the only record of GPU B, the one whose id is R-3 in the fixture.
  reply.mutable_cper(1)->mutable_cperentry(0)->set_recordid(id);
  ASSERT_GT(reply.ByteSizeLong(), size_t{5} << 20);
  agent().Script(kCperGet, fake::Reply(reply));

  std::string want = Fixture("cper.txt");
  // Three characters and 13 spaces make a 16-wide cell. The long id overflows it and gets no
  // padding, so it replaces the spaces as well as the id.
  const std::string shown = "R-3" + std::string(13, ' ');  // the id padded to its column
  size_t at = want.find(shown);
  // Stops here if the fixture lacks the cell, since replace at npos would throw.
  ASSERT_NE(at, std::string::npos);
  want.replace(at, shown.size(), id);
  ExpectOutput({"show", "gpu", "cper-records"}, want);
}

TEST_F(GpuTablesTest, CperSeverityWordsIgnoreCase) {
  // An empty reply is enough, because only the request is under test.
  agent().Script(kCperGet, fake::Reply(zelgpu::GPUCPERGetResponse()));
  // Leaving the flag out and asking for "all" both send CPER_SEVERITY_NONE, which stands for no
  // filter on severity.
  const struct {
    std::vector<std::string> flags;
    zelgpu::CPERSeverity severity;
  } cases[] = {
      {{}, zelgpu::CPER_SEVERITY_NONE},
      {{"--severity", "all"}, zelgpu::CPER_SEVERITY_NONE},
      {{"--severity", "FATAL"}, zelgpu::CPER_SEVERITY_FATAL},
      {{"-s", "non-fatal-corrected"}, zelgpu::CPER_SEVERITY_NON_FATAL_CORRECTED},
      {{"--severity=Non-Fatal-Uncorrected"}, zelgpu::CPER_SEVERITY_NON_FATAL_UNCORRECTED},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"show", "gpu", "cper-records", "--id", kIdB};
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    SCOPED_TRACE(Join(args));
    fake::RunResult r = Corvadm(args);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    // Calls are not cleared between cases, so the list grows and the last request is this case's.
    auto sent = agent().Requests<zelgpu::GPUCPERGetRequest>(kCperGet);
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent.back().severity(), c.severity);
    ASSERT_EQ(sent.back().id_size(), 1);
    EXPECT_EQ(sent.back().id(0), IdBytes(kIdB));
  }
}

TEST_F(GpuTablesTest, UnknownSeverityFailsWithoutContactingTheAgent) {
  // An empty word is an error, unlike a flag left out, and "fatal " shows that a trailing space is
  // not trimmed.
  for (const char* word : {"warn", "", "fatal "}) {
    SCOPED_TRACE(word);
    fake::RunResult r = Corvadm({"show", "gpu", "cper-records", "--severity", word});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out, "");
    // The whole error text is compared, so a usage text after the message would fail the test.
    EXPECT_EQ(r.err, "Error: Invalid value specified for \"--severity\"\n");
  }
  EXPECT_TRUE(agent().Calls().empty());
}

TEST_F(GpuTablesTest, BadPagesShowARunOfOneGPUOnceAcrossMessages) {
  // The third message holds no record and must add nothing to the table.
  agent().Script(kBadPageGet, fake::StreamOf(BadPages()));
  ExpectOutput({"show", "gpu", "bad-page"}, Fixture("bad_page.txt"));
  ASSERT_EQ(Corvadm({"show", "gpu", "bad-page", "--id", kIdA}).exit_code, 0);
  auto sent = agent().Requests<zelgpu::GPUBadPageGetRequest>(kBadPageGet);
  ASSERT_EQ(sent.back().id_size(), 1);
  EXPECT_EQ(sent.back().id(0), IdBytes(kIdA));
}

TEST_F(GpuTablesTest, BadPageStreamWithoutMessagesPrintsNothing) {
  // The stream ends well but carries no message, so not even the table's heading may appear.
  agent().Script(kBadPageGet, fake::Stream({}));
  ExpectOutput({"show", "gpu", "bad-page"}, "");
}

// What was printed stays; the failure ends the command with status 1.
TEST_F(GpuTablesTest, BadPageStreamFailures) {
  const std::vector<zelgpu::GPUBadPageGetResponse> pages = BadPages();
  zelgpu::GPUBadPageGetResponse failed;
  failed.set_apistatus(types::API_STATUS_IN_USE);
  // Five lines are what the table shows once the first message, with its two records, has been
  // printed.
  const std::string first_rows = FirstLines(Fixture("bad_page.txt"), 5);
  // The cases differ in what survives on standard output: a failed first message leaves it empty,
  // so no heading may be printed before that message's status is checked. Call errors end with two
  // line breaks, a failed ApiStatus with one.
  const struct {
    const char* name;
    fake::Answer answer;
    std::string out;
    std::string err;
  } cases[] = {
      {"ends with an error", fake::Stream({fake::Bytes(pages[0])}).Then({grpc::ABORTED, "gone"}),
       first_rows,
       "Error: GPU bad page get failure, err rpc error: code = Aborted desc = gone\n\n"},
      {"item does not decode", fake::Stream({fake::Bytes(pages[0]), "\x1a\x05"}), first_rows,
       "Error: GPU bad page get failure, err rpc error: code = Internal desc = grpc: failed to "
       "unmarshal the received message: unexpected EOF\n\n"},
      {"first message failed", fake::Stream({fake::Bytes(failed)}), "",
       "Error: Operation failed with API_STATUS_IN_USE error\n"},
      {"later message failed", fake::Stream({fake::Bytes(pages[0]), fake::Bytes(failed)}),
       first_rows, "Error: Operation failed with API_STATUS_IN_USE error\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    agent().Script(kBadPageGet, c.answer);
    fake::RunResult r = Corvadm({"show", "gpu", "bad-page"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
  }
}

// GRPC_TIMEOUT bounds the whole stream: a stream that stalls after its first
// message ends at the deadline, and the agent sees the call cancelled.
TEST_F(GpuTablesTest, StalledBadPageStreamEndsAtTheCallDeadline) {
  agent().Script(kBadPageGet, fake::Stream({fake::Bytes(BadPages()[0])}).ThenHang());
  // A steady clock, so a change of the system time cannot distort the measured wait.
  auto start = std::chrono::steady_clock::now();
  fake::RunResult r = Corvadm({"show", "gpu", "bad-page"}, {"GRPC_TIMEOUT=1"});
  auto elapsed = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, FirstLines(Fixture("bad_page.txt"), 5));
  // Only the start is compared, which leaves the wording of the deadline's description open.
  EXPECT_TRUE(r.err.starts_with(
      "Error: GPU bad page get failure, err rpc error: code = DeadlineExceeded desc = "))
      << r.err;
  // The limit is one second. The lower bound shows that the command really waited for it, with 100
  // ms left for timer differences.
  EXPECT_GE(elapsed, std::chrono::milliseconds(900));
  // Index 0 is the first call of this method. The agent may notice the cancellation only after
  // corvadm has exited, so the test waits up to five seconds for it.
  EXPECT_TRUE(agent().WaitForCancel(kBadPageGet, 0, std::chrono::seconds(5)));
}

}  // namespace
}  // namespace corvadm_gpu
