// show gpu, show gpu all and show gpu statistics: every output form and the
// requests they send.
#include <gtest/gtest.h>

#include "gpu_records.h"
#include "support/corvadm_e2e.h"

namespace corvadm_gpu {
namespace {

using corvadm_e2e::Fixture;
using corvadm_e2e::IdBytes;

constexpr char kGPUGet[] = "/zelgpu.GPUSvc/GPUGet";

class ShowGpuTest : public corvadm_e2e::AgentTest {
 protected:
  // Returns the newest GPUGet request, since the fake agent keeps the earlier ones too. ASSERT_*
  // cannot be used in a function that returns a value, so an empty log is recorded as a failure
  // and a default request is returned; back() on an empty vector would be undefined.
  zelgpu::GPUGetRequest LastRequest() {
    auto sent = agent().Requests<zelgpu::GPUGetRequest>(kGPUGet);
    EXPECT_FALSE(sent.empty());
    return sent.empty() ? zelgpu::GPUGetRequest() : sent.back();
  }
};

TEST_F(ShowGpuTest, PrintsEveryForm) {
  agent().Script(kGPUGet, fake::Reply(TwoGPUs()));
  // The rows also fix which flag wins: --json beats --summary, and --summary beats --status. For
  // these flags being given is what counts, not the value: -s=false still prints the status form
  // and --json=false still prints JSON.
  const struct {
    std::vector<std::string> args;
    const char* fixture;
  } cases[] = {
      {{"show", "gpu"}, "show_gpu.txt"},
      {{"show", "gpu", "--status"}, "show_gpu_status.txt"},
      {{"show", "gpu", "-s=false"}, "show_gpu_status.txt"},
      {{"show", "gpu", "--summary"}, "show_gpu_summary.txt"},
      {{"show", "gpu", "--status", "--summary"}, "show_gpu_summary.txt"},
      {{"show", "gpu", "--json"}, "show_gpu.json"},
      {{"show", "gpu", "--json=false"}, "show_gpu.json"},
      {{"show", "gpu", "--summary", "-j"}, "show_gpu.json"},
      {{"show", "gpu", "statistics"}, "show_gpu_statistics.txt"},
      {{"show", "gpu", "all"}, "show_gpu_all.txt"},
  };
  for (const auto& c : cases) ExpectOutput(c.args, Fixture(c.fixture));
}

TEST_F(ShowGpuTest, YamlShowsEveryFieldAndKeptUnknownBytes) {
  agent().Script(kGPUGet, fake::Reply(YamlGPUs()));
  ExpectOutput({"show", "gpu", "--yaml"}, Fixture("show_gpu.yaml"));
  // With both flags given, YAML wins over JSON.
  ExpectOutput({"show", "gpu", "-j", "-y"}, Fixture("show_gpu.yaml"));
}

// Output far larger than one piece of the output buffers: every form of
// many equal GPUs is the form of one of them, repeated.
TEST_F(ShowGpuTest, LargeOutputIsTheSameAsOneGPURepeated) {
  const zelgpu::GPU gpu = TwoGPUs().response(0);
  zelgpu::GPUGetResponse one, many;
  *one.add_response() = gpu;
  constexpr int kMany = 8000;
  for (int i = 0; i < kMany; ++i) *many.add_response() = gpu;
  // Scripts the reply afresh on each call, so one and many can be run in turn with the same
  // arguments.
  auto run = [&](const zelgpu::GPUGetResponse& reply, std::vector<std::string> args) {
    agent().Script(kGPUGet, fake::Reply(reply));
    fake::RunResult r = Corvadm(args);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    return r.out;
  };
  // Puts between in front of each copy but the first: repeat("a", 3, ",") gives "a,a,a".
  auto repeat = [](const std::string& text, int n, const std::string& between) {
    std::string out;
    for (int i = 0; i < n; ++i) out += (i > 0 ? between : "") + text;
    return out;
  };
  // The trailer that ends the text forms. It appears once per output, not once per GPU, so it has
  // to be cut off before a single output can be repeated.
  auto count = [](int n) { return "\nNo. of gpus : " + std::to_string(n) + "\n\n"; };
  for (std::vector<std::string> args : {std::vector<std::string>{"show", "gpu"},
                                        {"show", "gpu", "--status"}, {"show", "gpu", "statistics"},
                                        {"show", "gpu", "all"}}) {
    SCOPED_TRACE(args.back());
    std::string single = run(one, args);
    // Must be an ASSERT: the resize below subtracts the trailer's 18 characters from an unsigned
    // size, which would wrap round if the output were shorter than that.
    ASSERT_TRUE(single.ends_with(count(1)));
    single.resize(single.size() - count(1).size());
    std::string text = run(many, args);
    // Guards the test itself: 2 << 20 is 2097152 bytes, so each of the 8000 GPUs has to add about
    // 262 bytes on average. A smaller output would no longer prove anything about buffers.
    EXPECT_GT(text.size(), size_t{2} << 20);
    // EXPECT_TRUE on == instead of EXPECT_EQ, so that a mismatch does not print megabytes of text.
    EXPECT_TRUE(text == repeat(single, kMany, "") + count(kMany));
  }
  const std::string element = run(one, {"show", "gpu", "--json"});  // "[\n  E\n]\n"
  // Cuts the 2 characters of "[\n" from the front and the 3 of "\n]\n" from the end, hence size -
  // 5. What is left is one element with its indent, ready to be joined by ",\n".
  const std::string e = element.substr(2, element.size() - 5);
  EXPECT_TRUE(run(many, {"show", "gpu", "--json"}) == "[\n" + repeat(e, kMany, ",\n") + "\n]\n");
  const std::string record = run(one, {"show", "gpu", "--yaml"});  // "- ...\n\n"
  // The blank line closes the whole YAML output, not each record. So the last newline is dropped
  // from the single record, the rest is repeated, and one newline is put back at the end.
  EXPECT_TRUE(run(many, {"show", "gpu", "--yaml"}) ==
              repeat(record.substr(0, record.size() - 1), kMany, "") + "\n");
}

TEST_F(ShowGpuTest, EmptyReply) {
  agent().Script(kGPUGet, fake::Reply(zelgpu::GPUGetResponse()));
  ExpectOutput({"show", "gpu"}, "\nNo. of gpus : 0\n\n");
  ExpectOutput({"show", "gpu", "all"}, "\nNo. of gpus : 0\n\n");
  // The frame of a filled list with nothing in it: "[\n", no element, "\n]\n".
  ExpectOutput({"show", "gpu", "--json"}, "[\n\n]\n");
  ExpectOutput({"show", "gpu", "--yaml"}, Fixture("empty.yaml"));
}

// JSON cannot hold NaN or infinities: they are written as null, so the
// output stays valid and complete.
TEST_F(ShowGpuTest, JsonWritesFloatsThatAreNotNumbersAsNull) {
  agent().Script(kGPUGet, fake::Reply(NanGPU()));
  ExpectOutput({"show", "gpu", "--json"}, Fixture("show_gpu_nan.json"));
}

TEST_F(ShowGpuTest, IdSelectsOneGPUInAnyAcceptedForm) {
  agent().Script(kGPUGet, fake::Reply(zelgpu::GPUGetResponse()));
  const std::string id = kIdA;
  const std::string upper = "00112233-4455-6677-8899-AABBCCDDEEFF";
  // Upper case, braces, the urn:uuid: prefix and a missing set of hyphens are spellings of the
  // same identifier, so each must reach the agent as the same bytes. The reply is empty because
  // just the request matters here.
  for (const std::string& text : {id, upper, "{" + id + "}", "urn:uuid:" + id,
                                  std::string("00112233445566778899aabbccddeeff")}) {
    SCOPED_TRACE(text);
    fake::RunResult r = Corvadm({"show", "gpu", "--id", text});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    zelgpu::GPUGetRequest req = LastRequest();
    ASSERT_EQ(req.id_size(), 1);
    EXPECT_EQ(req.id(0), IdBytes(kIdA));
    EXPECT_FALSE(req.has_filter());
  }
}

TEST_F(ShowGpuTest, WithoutIdAsksForAllAndOnlyAllSendsAFilter) {
  agent().Script(kGPUGet, fake::Reply(zelgpu::GPUGetResponse()));
  for (const char* sub : {"", "statistics"}) {
    std::vector<std::string> args = {"show", "gpu"};
    // The empty string stands for plain show gpu. It must not be pushed, or corvadm would receive
    // an extra empty word.
    if (*sub) args.push_back(sub);
    ASSERT_EQ(Corvadm(args).exit_code, 0);
    zelgpu::GPUGetRequest req = LastRequest();
    EXPECT_EQ(req.id_size(), 0) << sub;
    EXPECT_FALSE(req.has_filter()) << sub;
  }
  ASSERT_EQ(Corvadm({"show", "gpu", "all", "-i", kIdB}).exit_code, 0);
  zelgpu::GPUGetRequest req = LastRequest();
  ASSERT_EQ(req.id_size(), 1);
  EXPECT_EQ(req.id(0), IdBytes(kIdB));
  ASSERT_TRUE(req.has_filter());
  // A present filter with no field set has an encoded size of 0, so presence and content are
  // checked separately.
  EXPECT_EQ(req.filter().ByteSizeLong(), 0u) << "no skip flag: all false";
}

// Skip flag n sets filter field n, by its value.
TEST_F(ShowGpuTest, SkipFlagsFillTheFilterByValue) {
  agent().Script(kGPUGet, fake::Reply(zelgpu::GPUGetResponse()));
  // The order matters: the flag at index n - 1 belongs to filter field n. A new flag has to go at
  // the place of its field number, and both loop bounds have to grow with the list.
  const char* flags[] = {"skip-clock-status",   "skip-pcie-status",     "skip-zlk-status",
                         "skip-process-status", "skip-ualink-status",   "skip-vram-usage-stats",
                         "skip-ecc-stats",      "skip-violation-stats", "skip-pcie-stats",
                         "skip-zlk-stats",      "skip-activity-stats"};
  const auto* type = zelgpu::GPUGetFilter::descriptor();
  for (int n = 1; n <= 11; ++n) {
    const std::string flag = std::string("--") + flags[n - 1];
    SCOPED_TRACE(flag);
    ASSERT_EQ(Corvadm({"show", "gpu", "all", flag}).exit_code, 0);
    // A copy, because LastRequest returns a temporary and a reference into it would dangle.
    zelgpu::GPUGetFilter filter = LastRequest().filter();
    for (int f = 1; f <= 11; ++f) {
      // Checks all eleven fields, so a flag that also sets a neighbour fails. For n = 3,
      // --skip-zlk-status, field 3 must be true and the other ten false.
      EXPECT_EQ(filter.GetReflection()->GetBool(filter, type->FindFieldByNumber(f)), f == n)
          << "field " << f;
    }
    // Unlike --json=false above, the value counts here: =false leaves the filter as if the flag
    // had not been given.
    ASSERT_EQ(Corvadm({"show", "gpu", "all", flag + "=false"}).exit_code, 0);
    EXPECT_EQ(LastRequest().filter().ByteSizeLong(), 0u);
  }
}

}  // namespace
}  // namespace corvadm_gpu
