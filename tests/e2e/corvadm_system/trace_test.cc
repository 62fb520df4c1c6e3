// debug trace and show trace-level: the argument check, the read of the
// current settings when only one of level and API trace is given, the
// requests, the messages and the failures.
#include <gtest/gtest.h>

#include "debug.pb.h"
#include "support/corvadm_e2e.h"

namespace corvadm_system {
namespace {

constexpr char kTraceGet[] = "/zelgpu.DebugSvc/TraceGet";
constexpr char kTraceUpdate[] = "/zelgpu.DebugSvc/TraceUpdate";
constexpr char kTraceFlush[] = "/zelgpu.DebugSvc/TraceFlush";
// Expected on standard output, ahead of the other messages, when the API trace ends up enabled at
// a level below verbose.
constexpr char kWarning[] = "Warning: \"level\" should be verbose for api-trace to take effect\n";

// The TraceGetResponse of an agent at this level.
zelgpu::TraceGetResponse Current(int level, bool api_trace) {
  zelgpu::TraceGetResponse r;
  // The cast lets a test use numbers that have no name, such as 9 or -3.
  r.set_tracelevel(static_cast<zelgpu::TraceLevel>(level));
  // The angle brackets show that the file name is printed as it stands, without escaping.
  r.set_tracefile("/var/log/agent<1>.log");
  r.set_apitraceen(api_trace);
  return r;
}

// The bytes of a TraceRequest with these settings (its TraceSpec always
// present).
std::string Request(int level, bool api_trace) {
  zelgpu::TraceRequest r;
  // mutable_spec makes the spec present even when both values are defaults. So Request(0, false)
  // is still a few bytes long and differs from the "" that stands for no request in the cases
  // below.
  r.mutable_spec()->set_tracelevel(static_cast<zelgpu::TraceLevel>(level));
  r.mutable_spec()->set_apitraceen(api_trace);
  return fake::Bytes(r);
}

// Labels a case in failure messages. Each word is followed by a space, and no words give an empty
// label.
std::string Words(const std::vector<std::string>& words) {
  std::string text;
  for (const std::string& w : words) text += w + " ";
  return text;
}

class TraceTest : public corvadm_e2e::AgentTest {
 protected:
  // The base runs first, because the agent has to exist before it can be scripted. Update and
  // flush succeed by default; TraceGet is left to the tests, as its answer is part of what they
  // vary.
  void SetUp() override {
    AgentTest::SetUp();
    agent().Script(kTraceUpdate, fake::Reply(zelgpu::TraceResponse()));
    agent().Script(kTraceFlush, fake::Reply(types::Empty()));
  }

  fake::RunResult Trace(const std::vector<std::string>& flags,
                        const std::vector<std::string>& env = {}) {
    std::vector<std::string> args = {"debug", "trace"};
    args.insert(args.end(), flags.begin(), flags.end());
    return Corvadm(args, env);
  }

  // The methods called, in order.
  std::vector<std::string> Methods() {
    std::vector<std::string> methods;
    for (const fake::Call& c : agent().Calls()) methods.push_back(c.method);
    return methods;
  }
};

TEST_F(TraceTest, SetsAndFlushes) {
  // What is not given is read from the agent and sent back unchanged: --level error on an agent at
  // (4, true) sends (1, true). The warning follows from the merged pair, which is why that case
  // has it and --level verbose has not. Level names are padded to 12 characters in the message,
  // and --api-trace takes its value in any of the cases tried, as Disable and ENABLE show.
  const struct {
    std::vector<std::string> flags;
    zelgpu::TraceGetResponse current;  // what TraceGet answers
    std::string out;
    std::vector<std::string> calls;
    std::string update;  // the TraceUpdate request, when one is sent
  } cases[] = {
      // Both given: nothing is read.
      {{"--level", "verbose", "--api-trace", "enable"},
       {},
       "Trace level set to verbose     \nAPI trace is enabled\n",
       {kTraceUpdate},
       Request(5, true)},
      {{"--level", "info", "--api-trace", "Disable"},
       {},
       "Trace level set to info        \nAPI trace is disabled\n",
       {kTraceUpdate},
       Request(3, false)},
      {{"--level", "info", "--api-trace", "ENABLE"},
       {},
       std::string(kWarning) + "Trace level set to info        \nAPI trace is enabled\n",
       {kTraceUpdate},
       Request(3, true)},
      // Only the API trace: the level comes from the agent, unnamed levels
      // included.
      {{"--api-trace", "enable"},
       Current(2, false),
       std::string(kWarning) + "API trace is enabled\n",
       {kTraceGet, kTraceUpdate},
       Request(2, true)},
      {{"--api-trace", "enable"},
       Current(5, false),
       "API trace is enabled\n",
       {kTraceGet, kTraceUpdate},
       Request(5, true)},
      {{"--api-trace", "disable"},
       Current(9, true),
       "API trace is disabled\n",
       {kTraceGet, kTraceUpdate},
       Request(9, false)},
      {{"--api-trace", "enable"},
       Current(-3, false),
       std::string(kWarning) + "API trace is enabled\n",
       {kTraceGet, kTraceUpdate},
       Request(-3, true)},
      // Only the level: the switch comes from the agent.
      {{"--level", "error"},
       Current(4, true),
       std::string(kWarning) + "Trace level set to error       \n",
       {kTraceGet, kTraceUpdate},
       Request(1, true)},
      {{"--level", "verbose"},
       Current(1, true),
       "Trace level set to verbose     \n",
       {kTraceGet, kTraceUpdate},
       Request(5, true)},
      {{"--level", "none"},
       Current(3, false),
       "Trace level set to none        \n",
       {kTraceGet, kTraceUpdate},
       Request(0, false)},
      // Flush, whatever its value, after the update.
      {{"--level", "warn", "--flush"},
       Current(3, false),
       "Trace level set to warn        \nFlush logs succeeded\n",
       {kTraceGet, kTraceUpdate, kTraceFlush},
       Request(2, false)},
      {{"--flush=false"}, {}, "Flush logs succeeded\n", {kTraceFlush}, ""},
      // Only a connection flag: it connects and does nothing.
      {{}, {}, "", {}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Words(c.flags));
    // Without this, Methods would also return the calls of the earlier cases.
    agent().ClearCalls();
    // Scripted even where nothing should be read; the list of methods then shows whether a read
    // took place.
    agent().Script(kTraceGet, fake::Reply(c.current));
    fake::RunResult r = Trace(c.flags);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    // The warning is part of out, while err has to stay empty.
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(Methods(), c.calls);
    auto updates = agent().Calls(kTraceUpdate);
    // A wrong number of updates has already failed in the comparison of methods; the size test
    // here keeps updates[0] from reading an empty list.
    if (!c.update.empty() && updates.size() == 1) {
      EXPECT_EQ(updates[0].bytes, c.update);
    }
  }
}

TEST_F(TraceTest, CheckFailuresPrintTheUsage) {
  agent().Script(kTraceGet, fake::Reply(Current(2, false)));
  // The rows fix the order of the checks: level before API trace, so a bad level hides a bad
  // switch. Level names are case-sensitive: INFO is refused. With --api-trace on alone, the
  // current level is read first and the value refused after that, hence one read; with a level
  // given as well there is none.
  const struct {
    std::vector<std::string> flags;
    bool socket;
    std::string error;
    size_t reads;  // TraceGet calls made before the failure
  } cases[] = {
      {{}, false, "Required argument(s) missing, refer to help string", 0},
      {{"--level", "INFO"}, true, "Invalid argument for \"level\", refer to help string", 0},
      {{"--level", ""}, true, "Invalid argument for \"level\", refer to help string", 0},
      {{"--level", "trace", "--api-trace", "on"},
       true,
       "Invalid argument for \"level\", refer to help string",
       0},
      {{"--level", "debug", "--api-trace", "on"},
       true,
       "Invalid argument specified for api-trace",
       0},
      {{"--api-trace", "on"}, true, "Invalid argument specified for api-trace", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Words(c.flags));
    agent().ClearCalls();
    std::vector<std::string> args = {"debug", "trace"};
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    const std::vector<std::string> env = {"GRPC_CONN_TIMEOUT=5"};
    // Corvadm adds the socket flag, and that alone satisfies the check for required arguments, as
    // the case without flags in SetsAndFlushes shows. To get the "missing" error, corvadm must be
    // run without it.
    fake::RunResult r = c.socket ? Corvadm(args, env) : corvadm_e2e::RunCorvadm(args, env);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(r.err.starts_with("Error: " + c.error + "\nUsage:\n")) << r.err;
    EXPECT_EQ(agent().Calls(kTraceGet).size(), c.reads);
    // A command that fails the check must leave the agent's settings alone.
    EXPECT_TRUE(agent().Calls(kTraceUpdate).empty());
  }
}

// The read of the current level belongs to the argument check, so its failure brings the usage
// with it, unlike the failures of the update and the flush.
TEST_F(TraceTest, ReadFailureInTheCheck) {
  agent().Script(kTraceGet, fake::Fail(grpc::UNAVAILABLE, "agent down"));
  fake::RunResult r = Trace({"--api-trace", "enable"});
  EXPECT_EQ(r.exit_code, 1);
  // The same failure is reported twice: in this form on standard output, and as the error line
  // with the usage on standard error.
  EXPECT_EQ(r.out, "Trace level get failed, err rpc error: code = Unavailable desc = agent down\n");
  EXPECT_TRUE(r.err.starts_with("Error: rpc error: code = Unavailable desc = agent down\nUsage:\n"))
      << r.err;
  EXPECT_TRUE(agent().Calls(kTraceUpdate).empty());

  // A timeout that is not a number is reported as a failure to connect. As the level is given
  // without the switch, the check has to connect for its read, so the usage follows here too.
  r = Trace({"--level", "info"}, {"GRPC_CONN_TIMEOUT=x"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_TRUE(
      r.err.starts_with("Error: Could not connect to the GPU agent, is agent running?\nUsage:\n"))
      << r.err;
}

TEST_F(TraceTest, HandlerFailuresPrintOnlyTheErrorLine) {
  zelgpu::TraceResponse refused;
  // The call succeeds and the refusal is in the body, so a client that looked just at the gRPC
  // status would take it for success.
  refused.set_apistatus(types::API_STATUS_INVALID_ARG);
  const std::string updated = "Trace level set to debug       \nAPI trace is disabled\n";
  // The success lines appear once the update has gone through, so they are missing in the first
  // two cases. In the third they stay, although the exit code is 1: a failed flush does not undo
  // the update.
  const struct {
    fake::Answer update, flush;
    std::string out, error;
    size_t flushes;  // a flush comes only after a successful update
  } cases[] = {
      {fake::Fail(grpc::UNAVAILABLE, "down"), fake::Reply(types::Empty()), "",
       "Updating trace level failed, err rpc error: code = Unavailable desc = down", 0},
      {fake::Reply(refused), fake::Reply(types::Empty()), "",
       "Operation failed with API_STATUS_INVALID_ARG error", 0},
      {fake::Reply(zelgpu::TraceResponse()), fake::Fail(grpc::INTERNAL, "disk full"), updated,
       "Flush logs failed, err rpc error: code = Internal desc = disk full", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    agent().ClearCalls();
    // Replaces the successful answers from SetUp for this case.
    agent().Script(kTraceUpdate, c.update);
    agent().Script(kTraceFlush, c.flush);
    // Level and switch are both given, so no TraceGet is needed and none is scripted in this test.
    fake::RunResult r = Trace({"--level", "debug", "--api-trace", "disable", "--flush"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out, c.out);
    // Compared in full, so a usage text after the error line would fail the test.
    EXPECT_EQ(r.err, "Error: " + c.error + "\n");
    EXPECT_EQ(agent().Calls(kTraceFlush).size(), c.flushes);
  }
}

TEST_F(TraceTest, ShowTraceLevel) {
  // Level 9 has no name and is printed as its number. A default reply has level 0, printed as
  // none, and an empty file name that still gets its row. The API trace switch is not shown, as
  // the first case has it on.
  const struct {
    zelgpu::TraceGetResponse current;
    std::string out;
  } cases[] = {
      {Current(2, true), "Trace level     : warn\nTrace file      : /var/log/agent<1>.log\n"},
      {Current(9, false), "Trace level     : 9\nTrace file      : /var/log/agent<1>.log\n"},
      {zelgpu::TraceGetResponse(), "Trace level     : none\nTrace file      : \n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.out);
    agent().Script(kTraceGet, fake::Reply(c.current));
    // Leftover words are ignored.
    for (std::vector<std::string> args :
         {std::vector<std::string>{"show", "trace-level"}, {"show", "trace-level", "extra"}}) {
      fake::RunResult r = Corvadm(args);
      EXPECT_EQ(r.exit_code, 0) << r.err;
      EXPECT_EQ(r.err, "");
      EXPECT_EQ(r.out, c.out);
    }
  }

  agent().Script(kTraceGet, fake::Fail(grpc::UNAVAILABLE, "agent down"));
  fake::RunResult r = Corvadm({"show", "trace-level"});
  EXPECT_EQ(r.exit_code, 1);
  // The same pair of messages as for a failed read in debug trace: one line on standard output,
  // then the error with the usage on standard error.
  EXPECT_EQ(r.out, "Trace level get failed, err rpc error: code = Unavailable desc = agent down\n");
  EXPECT_TRUE(r.err.starts_with("Error: rpc error: code = Unavailable desc = agent down\nUsage:\n"))
      << r.err;
}

}  // namespace
}  // namespace corvadm_system
