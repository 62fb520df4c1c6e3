/*
 * Runs corvadm subscriptions against the simulated agent and checks how they end: on a failing
 * stream, on SIGINT or SIGTERM, and when standard output is lost. Each run clears the agent's
 * calls and scripts its answer before the program starts, then compares how the process ended and,
 * where a call was left open, waits for the agent to see it cancelled. For signals that arrive
 * during a blocked write, a StalledPipe takes the output and confirms the block before anything is
 * sent.
 */
#include "support/stream_support.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>

#include "support/stalled_pipe.h"

namespace corvadm_stream {
namespace {

struct Stopped {
  bool saw_output = false;  // `seen` was on standard output before the signal
  fake::RunResult result;
  std::chrono::milliseconds took{0};  // from the signal to the end
};

// Starts corvadm args... --node-svc-socket socket, waits (bounded) until its
// standard output holds `seen`, sends sig and waits (bounded) for the end.
Stopped RunUntilSignal(std::vector<std::string> args, const std::string& socket,
                       const std::string& seen, int sig) {
  args.push_back("--node-svc-socket");
  args.push_back(socket);
  std::string error;
  std::unique_ptr<fake::Child> child =
      fake::Child::Start(corvadm_e2e::CorvadmBin(), args, {}, &error);
  Stopped stopped;
  // The function returns a value, so the fatal ASSERT macros cannot be used. The failure is
  // recorded and a default Stopped goes back, with saw_output false.
  if (child == nullptr) {
    ADD_FAILURE() << error;
    return stopped;
  }
  // A missing output does not end the run early: the signal is still sent and the child still
  // waited for, and the caller judges saw_output.
  stopped.saw_output = child->WaitForOutput(seen, std::chrono::seconds(10));
  auto signalled = std::chrono::steady_clock::now();
  child->Signal(sig);
  stopped.result = child->Wait(std::chrono::seconds(10));
  stopped.took = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - signalled);
  return stopped;
}

// A thread of process `pid` other than its main thread that takes SIGINT
// and SIGTERM (neither is in its blocked set), or 0.
pid_t OtherThread(pid_t pid) {
  const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  std::error_code ec;
  // With ec, a folder that cannot be opened gives an empty iteration and so the result 0, not an
  // exception.
  for (const auto& entry : std::filesystem::directory_iterator(tasks, ec)) {
    const pid_t tid = std::stoi(entry.path().filename().string());
    if (tid == pid) continue;
    std::ifstream status(entry.path() / "status");
    for (std::string line; std::getline(status, line);) {
      if (!line.starts_with("SigBlk:")) continue;
      // The mask is hexadecimal, with signal n at bit n - 1. SIGINT (2) is 0x2 and SIGTERM (15) is
      // 0x4000, so stops is 0x4002. A thread showing 4000 is passed over; one showing 0 is taken.
      const unsigned long long blocked = std::stoull(line.substr(7), nullptr, 16);
      const unsigned long long stops = (1ull << (SIGINT - 1)) | (1ull << (SIGTERM - 1));
      if ((blocked & stops) == 0) return tid;
    }
  }
  return 0;
}

}  // namespace

// For runs that start the program directly; those through Corvadm() get the socket option there.
std::vector<std::string> SubscribeTest::WithSocket(std::vector<std::string> args) const {
  args.insert(args.end(), {"--node-svc-socket", socket()});
  return args;
}

// Checks the exit status and the cancellation only; the output and error text are left to the
// caller through the returned result.
fake::RunResult SubscribeTest::RunFailingStream(const char* method,
                                                const std::vector<std::string>& args,
                                                const StreamFailure& failure) {
  agent().ClearCalls();
  agent().Script(method, failure.answer);
  fake::RunResult r = Corvadm(args, failure.env);
  EXPECT_EQ(r.exit_code, 1);
  // Cancellation is expected only of an answer that hangs.
  if (failure.answer.hang) {
    EXPECT_TRUE(agent().WaitForCancel(method, 0, std::chrono::seconds(5)));
  }
  return r;
}

// `printed` serves twice: its appearance triggers the signal, and it must equal the whole output
// at the end. The answer must therefore keep the stream open after it, or the program could end
// before the signal.
void SubscribeTest::ExpectStopSignalsEndPromptly(const char* method,
                                                 const std::vector<std::string>& args,
                                                 const fake::Answer& answer,
                                                 const std::string& printed) {
  for (int sig : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(sig);
    agent().ClearCalls();
    agent().Script(method, answer);
    Stopped s = RunUntilSignal(args, socket(), printed, sig);
    EXPECT_TRUE(s.saw_output) << s.result.out;
    EXPECT_FALSE(s.result.timed_out);
    // The process must be ended by the signal itself; a normal exit with some status does not
    // pass.
    EXPECT_EQ(s.result.signal, sig);
    EXPECT_EQ(s.result.out, printed);
    EXPECT_EQ(s.result.err, "");
    EXPECT_LT(s.took, std::chrono::seconds(3));
    EXPECT_TRUE(agent().WaitForCancel(method, 0, std::chrono::seconds(5)));
  }
}

void SubscribeTest::ExpectStopSignalsEndABlockedSubscription(const char* method,
                                                            const std::vector<std::string>& args,
                                                            const fake::Answer& answer) {
  const std::vector<std::string> all = WithSocket(args);
  // In the rows with two signals ends_by is the second one: after SIGTERM, then SIGINT, the
  // process must be reported as ended by SIGINT.
  const struct {
    const char* name;
    bool to_other_thread;  // thread-directed, so that the writing thread is not interrupted
    int first, second;     // second: 0, or sent once the first has cancelled the call
    int ends_by;
  } cases[] = {
      {"SIGTERM", false, SIGTERM, 0, SIGTERM},
      {"SIGINT", false, SIGINT, 0, SIGINT},
      {"SIGTERM to another thread", true, SIGTERM, 0, SIGTERM},
      {"SIGINT to another thread", true, SIGINT, 0, SIGINT},
      {"SIGTERM, then SIGINT", true, SIGTERM, SIGINT, SIGINT},
      {"SIGINT, then SIGTERM", true, SIGINT, SIGTERM, SIGTERM},
      {"SIGINT twice", true, SIGINT, SIGINT, SIGINT},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    agent().ClearCalls();
    agent().Script(method, answer);
    // Made anew for each case under the same default name. Its destructor removes the name at the
    // end of the iteration, so the next mkfifo does not meet an existing file.
    test_support::StalledPipe pipe(dir().path());
    std::string error;
    std::unique_ptr<fake::Child> child = fake::Child::Start(
        corvadm_e2e::CorvadmBin(), all, {.out_file = pipe.path()}, &error);
    ASSERT_NE(child, nullptr) << error;
    ASSERT_TRUE(pipe.WaitForStalledWriter(child->pid(), std::chrono::seconds(10)))
        << "the follower's output never blocked";
    // Chosen only after the writer has stalled. The thread must leave both stop signals unblocked,
    // or a signal directed at it would stay pending.
    const pid_t thread = c.to_other_thread ? OtherThread(child->pid()) : 0;
    ASSERT_TRUE(!c.to_other_thread || thread != 0) << "no other thread to signal";
    auto send = [&](int sig) {
      if (c.to_other_thread) {
        ::syscall(SYS_tgkill, child->pid(), thread, sig);
      } else {
        child->Signal(sig);
      }
    };
    const auto signalled = std::chrono::steady_clock::now();
    send(c.first);
    // The cancelled call shows that the first signal was taken; the second
    // then ends the follower before the first would.
    const bool cancelled = agent().WaitForCancel(method, 0, std::chrono::seconds(5));
    if (c.second != 0) send(c.second);
    fake::RunResult r = child->Wait(std::chrono::seconds(10));
    const auto took = std::chrono::steady_clock::now() - signalled;
    EXPECT_TRUE(cancelled);
    EXPECT_FALSE(r.timed_out) << "the follower went on after the signal";
    EXPECT_EQ(r.signal, c.ends_by);
    EXPECT_EQ(r.err, "");
    // The time includes the wait for the cancelled call, so a cancellation after four seconds
    // fails here although WaitForCancel allows five.
    EXPECT_LT(took, std::chrono::seconds(3));
  }
}

void SubscribeTest::ExpectLostOutputEndsTheSubscription(const char* method,
                                                        const std::vector<std::string>& args,
                                                        const fake::Answer& answer) {
  const std::vector<std::string> all = WithSocket(args);
  // Writes to /dev/full fail with ENOSPC, which the program must report itself with status 1. With
  // the reader gone, SIGPIPE must end it, so there is no exit status (-1) and no error text.
  const struct {
    const char* name;
    fake::RunOptions options;
    int exit_code, signal;
    std::string err;
  } cases[] = {
      {"full disk",
       {.out_file = "/dev/full", .timeout = std::chrono::seconds(10)},
       1,
       0,
       "Error: write /dev/stdout: no space left on device\n"},
      {"reader gone", {.out_reader_gone = true, .timeout = std::chrono::seconds(10)}, -1, SIGPIPE,
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    agent().ClearCalls();
    agent().Script(method, answer);
    fake::RunResult r = fake::Run(corvadm_e2e::CorvadmBin(), all, c.options);
    // A subscription that ignores the lost output would run into the ten-second limit and be
    // caught here.
    EXPECT_FALSE(r.timed_out) << "the subscription went on after its output was lost";
    EXPECT_EQ(r.exit_code, c.exit_code);
    EXPECT_EQ(r.signal, c.signal);
    EXPECT_EQ(r.err, c.err);
    EXPECT_TRUE(agent().WaitForCancel(method, 0, std::chrono::seconds(5)));
  }
}

}  // namespace corvadm_stream
