// Output that cannot be written is a failure (status 255 and the cause on
// standard error), never a silent success. A reader that has gone ends
// tallyscan by SIGPIPE.
#include <gtest/gtest.h>

#include <csignal>

#include "fakes/run.h"
#include "tallyscan_fixture.h"

namespace e2e {
namespace {

class LostOutputTest : public TallyscanTest {
 protected:
  fake::RunResult Run(const std::vector<std::string>& args, fake::RunOptions options) {
    options.env = Env();
    options.dir = dir_;
    return fake::Run(TALLYSCAN_BIN, args, options);
  }
};

TEST_F(LostOutputTest, FullDiskFails) {
  fake::RunResult r = Run({"-h"}, {.out_file = "/dev/full"});
  EXPECT_EQ(r.exit_code, 255);
  EXPECT_EQ(r.err, "write /dev/stdout: no space left on device\n");

  // The library's own write failed; it reports that, and so does tallyscan.
  r = Run({"m1"}, {.out_file = "/dev/full"});
  EXPECT_EQ(r.exit_code, 255);
  EXPECT_EQ(r.err, "run sample err: -5\nwrite /dev/stdout: some output was not written\n");
}

TEST_F(LostOutputTest, ReaderGoneEndsBySigpipe) {
  for (const std::vector<std::string>& args : {std::vector<std::string>{"-h"}, {"m1"}}) {
    fake::RunResult r = Run(args, {.out_reader_gone = true});
    EXPECT_EQ(r.signal, SIGPIPE) << args[0] << ": " << r.err;
  }
}

}  // namespace
}  // namespace e2e
