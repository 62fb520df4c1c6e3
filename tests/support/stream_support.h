// What the end-to-end tests of the two subscribe commands (events and GPU
// watches) share: the checks of how a subscription ends.
#pragma once

#include <string>
#include <vector>

#include "fakes/agent/fake_agent.h"
#include "fakes/run.h"
#include "support/corvadm_e2e.h"

namespace corvadm_stream {

// A way for a subscription to fail: the agent's answer, the environment of
// the run, and the error text that corvadm then prints.
struct StreamFailure {
  const char* name;
  fake::Answer answer;
  std::vector<std::string> env;
  std::string error;
};

class SubscribeTest : public corvadm_e2e::AgentTest {
 protected:
  // Corvadm(args, failure.env) with failure.answer scripted for `method`
  // fails with status 1; an answer that hangs leaves no call lingering at the
  // agent.
  fake::RunResult RunFailingStream(const char* method, const std::vector<std::string>& args,
                                   const StreamFailure& failure);

  // For SIGINT and SIGTERM: with `answer` (items that print `printed`, then a
  // hang) scripted for `method`, the signal ends the subscription at once.
  // The call is cancelled, nothing is added to the output, and the process
  // ends by that signal.
  void ExpectStopSignalsEndPromptly(const char* method, const std::vector<std::string>& args,
                                    const fake::Answer& answer, const std::string& printed);

  // With `answer` (more items than a full pipe holds, then a hang) scripted
  // for `method` and the output on a pipe that nobody reads: once the
  // follower sits in its write, a stop signal ends it by that signal within
  // about a second, also when the signal goes to a thread other than the one
  // that writes; after the first, a second signal of either kind ends it at
  // once. The call is cancelled and nothing is written to standard error.
  void ExpectStopSignalsEndABlockedSubscription(const char* method,
                                                const std::vector<std::string>& args,
                                                const fake::Answer& answer);

  // With `answer` (items, then a hang) scripted for `method`: on a full disk
  // the first item that is not written ends the subscription with the
  // lost-output error and status 1, and a reader that has gone ends it by
  // SIGPIPE; either way the call is cancelled while the agent still holds
  // the stream open.
  void ExpectLostOutputEndsTheSubscription(const char* method,
                                           const std::vector<std::string>& args,
                                           const fake::Answer& answer);

 private:
  // args followed by the agent's socket.
  std::vector<std::string> WithSocket(std::vector<std::string> args) const;
};

}  // namespace corvadm_stream
