/*
 * Runs corvadm against the scripted fake agent and checks how a subscription ends: by a failing
 * answer, by a stop signal or by output that can no longer be written. Each run first clears the
 * agent's recorded calls and then scripts the method, so index 0 in WaitForCancel means the call
 * of that run. The signal check needs a live child process to wait on and signal; the others run
 * corvadm to its end and look at the result.
 */
#include "support/stream_support.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <memory>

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
  // Without a child the defaults go back: saw_output is false, so the caller's own checks fail as
  // well and nothing is signalled.
  if (child == nullptr) {
    ADD_FAILURE() << error;
    return stopped;
  }
  stopped.saw_output = child->WaitForOutput(seen, std::chrono::seconds(10));
  // The clock is read before the signal goes out, so `took` covers delivery and shutdown. The wait
  // of 10 s is longer than the 3 s the caller allows, so a slow end is measured rather than cut
  // off at the limit.
  auto signalled = std::chrono::steady_clock::now();
  child->Signal(sig);
  stopped.result = child->Wait(std::chrono::seconds(10));
  stopped.took = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - signalled);
  return stopped;
}

}  // namespace

fake::RunResult SubscribeTest::RunFailingStream(const char* method,
                                                const std::vector<std::string>& args,
                                                const StreamFailure& failure) {
  agent().ClearCalls();
  agent().Script(method, failure.answer);
  fake::RunResult r = Corvadm(args, failure.env);
  EXPECT_EQ(r.exit_code, 1);
  // Only an answer that hangs keeps the call open at the agent until the client gives it up; any
  // other answer ends the call from the agent's side, with no cancel to wait for.
  if (failure.answer.hang) {
    EXPECT_TRUE(agent().WaitForCancel(method, 0, std::chrono::seconds(5)));
  }
  return r;
}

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
    EXPECT_EQ(s.result.signal, sig);
    EXPECT_EQ(s.result.out, printed);
    EXPECT_EQ(s.result.err, "");
    EXPECT_LT(s.took, std::chrono::seconds(3));
    EXPECT_TRUE(agent().WaitForCancel(method, 0, std::chrono::seconds(5)));
  }
}

void SubscribeTest::ExpectLostOutputEndsTheSubscription(const char* method,
                                                        const std::vector<std::string>& args,
                                                        const fake::Answer& answer) {
  std::vector<std::string> all = args;
  all.insert(all.end(), {"--node-svc-socket", socket()});
  // Each case expects either an exit status with signal 0 or death by a signal with exit_code -1.
  // Writes to /dev/full fail with "no space left on device", and the expected text names
  // /dev/stdout, not the file behind it.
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
    EXPECT_FALSE(r.timed_out) << "the subscription went on after its output was lost";
    EXPECT_EQ(r.exit_code, c.exit_code);
    EXPECT_EQ(r.signal, c.signal);
    EXPECT_EQ(r.err, c.err);
    EXPECT_TRUE(agent().WaitForCancel(method, 0, std::chrono::seconds(5)));
  }
}

}  // namespace corvadm_stream
