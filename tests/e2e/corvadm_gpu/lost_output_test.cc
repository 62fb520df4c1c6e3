// Output that cannot be written is a failure: "Error: ..." and status 1,
// never a silent success. A reader that has gone ends corvadm by SIGPIPE.
#include <gtest/gtest.h>

#include <csignal>

#include "gpu_records.h"
#include "support/corvadm_e2e.h"

namespace corvadm_gpu {
namespace {

// Its Corvadm hides the base one and takes RunOptions, so a test can choose what stands behind
// standard output.
class LostOutputTest : public corvadm_e2e::AgentTest {
 protected:
  fake::RunResult Corvadm(const std::vector<std::string>& args, fake::RunOptions options) {
    std::vector<std::string> all = args;
    // The socket goes last, after the words under test, so --help and a bare show get it too.
    all.insert(all.end(), {"--node-svc-socket", socket()});
    return fake::Run(corvadm_e2e::CorvadmBin(), all, options);
  }
};

TEST_F(LostOutputTest, FullDiskFailsTheCommand) {
  agent().Script("/zelgpu.GPUSvc/GPUGet", fake::Reply(TwoGPUs()));
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"show", "gpu", "--json"}, {"show", "gpu", "all"}, {"--help"}, {"show"}}) {
    SCOPED_TRACE(corvadm_e2e::Join(args));
    // On Linux a write to /dev/full fails with ENOSPC, so no real disk has to be filled. The
    // expected message still names /dev/stdout, not the file behind it.
    fake::RunResult r = Corvadm(args, {.out_file = "/dev/full"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, "Error: write /dev/stdout: no space left on device\n");
  }
}

TEST_F(LostOutputTest, ReaderGoneEndsBySigpipe) {
  agent().Script("/zelgpu.GPUSvc/GPUGet", fake::Reply(TwoGPUs()));
  for (const auto& args :
       std::vector<std::vector<std::string>>{{"show", "gpu", "--json"}, {"--help"}}) {
    SCOPED_TRACE(corvadm_e2e::Join(args));
    fake::RunResult r = Corvadm(args, {.out_reader_gone = true});
    // A process killed by a signal has no exit status of its own, so the signal is compared. The
    // empty err shows that it ends without an error line.
    EXPECT_EQ(r.signal, SIGPIPE) << r.err;
    EXPECT_EQ(r.err, "");
  }
}

}  // namespace
}  // namespace corvadm_gpu
