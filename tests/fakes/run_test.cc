// The child-process runner: output, status, environment, input and the time
// bound.
#include "fakes/run.h"

#include <gtest/gtest.h>
#include <signal.h>

namespace fake {
namespace {

using namespace std::chrono_literals;

// Each case runs one shell script and compares the whole result. In the environment case, "1|"
// shows that A arrives and that the test's own HOME does not.
TEST(Run, CapturesWhatTheChildDoes) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    RunOptions options;
    int exit_code;
    const char* out;
    const char* err;
  };
  const Case cases[] = {
      {"streams and status", {"-c", "echo out; echo err >&2; exit 3"}, {}, 3, "out\n", "err\n"},
      {"only the given environment", {"-c", "echo \"$A|$HOME\""}, {.env = {"A=1"}}, 0, "1|\n", ""},
      {"input, then end of input", {"-c", "cat; echo done"}, {.input = "abc\n"}, 0, "abc\ndone\n",
       ""},
      {"working folder", {"-c", "pwd"}, {.dir = "/"}, 0, "/\n", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RunResult r = fake::Run("/bin/sh", c.args, c.options);
    EXPECT_EQ(r.error, "");
    EXPECT_EQ(r.exit_code, c.exit_code);
    EXPECT_EQ(r.signal, 0);
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
  }
}

// The exec puts sleep in the shell's place, so SIGKILL ends the process that holds the output pipe
// and Wait need not sit out its second, bounded read. Output written before the kill is kept, and
// exit_code stays at -1 because the child was ended by a signal.
TEST(Run, KillsAChildThatOutlivesTheBound) {
  RunResult r = fake::Run("/bin/sh", {"-c", "echo started; exec sleep 60"}, {.timeout = 300ms});
  EXPECT_TRUE(r.timed_out);
  EXPECT_EQ(r.signal, SIGKILL);
  EXPECT_EQ(r.exit_code, -1);
  EXPECT_EQ(r.out, "started\n");
}

// A failed start shows in error, with exit_code left at its default of -1.
TEST(Run, ReportsAProgramThatCannotStart) {
  RunResult r = fake::Run("/nonexistent/program", {});
  EXPECT_NE(r.error, "");
  EXPECT_EQ(r.exit_code, -1);
}

TEST(Child, WaitsForOutputAndStopsOnASignal) {
  std::string error;
  auto child = Child::Start("/bin/sh", {"-c", "echo ready; exec sleep 60"}, {}, &error);
  ASSERT_NE(child, nullptr) << error;
  // Seeing the text first proves that the child is running before the signal is sent.
  EXPECT_TRUE(child->WaitForOutput("ready\n", 10s));
  child->Signal(SIGTERM);
  RunResult r = child->Wait(10s);
  EXPECT_FALSE(r.timed_out);
  EXPECT_EQ(r.signal, SIGTERM);
}

}  // namespace
}  // namespace fake
