// The argument check of debug update gpu: every message, in its order, each
// followed by the usage, and no call to the agent when it fails.
#include <gtest/gtest.h>

#include "support/corvadm_e2e.h"
#include "wire_bytes.h"

namespace corvadm_update {
namespace {

// A connection that the check should never have made fails at once.
const std::vector<std::string> kNoConnect = {"GRPC_CONN_TIMEOUT=never"};

class UpdateCheckTest : public corvadm_e2e::AgentTest {
 protected:
  // debug update gpu flags..., with the agent's socket flag when asked.
  fake::RunResult Update(const std::vector<std::string>& flags, bool socket) {
    std::vector<std::string> args = {"debug", "update", "gpu"};
    args.insert(args.end(), flags.begin(), flags.end());
    return socket ? Corvadm(args, kNoConnect) : corvadm_e2e::RunCorvadm(args, kNoConnect);
  }
};

std::string Words(const std::vector<std::string>& words) {
  std::string text;
  for (const std::string& w : words) text += "[" + w + "]";
  return text;
}

TEST_F(UpdateCheckTest, FailuresPrintTheirMessageAndTheUsage) {
  const std::string id = kId;
  const std::string both = "Both \"clock-type\" and \"clock-frequency\" need to be specified";
  const std::string range = "Invalid range for \"clock-frequency\", please refer help";
  const struct {
    std::vector<std::string> flags;
    bool socket;  // --node-svc-socket is given too, and counts as a flag
    std::string error;
  } cases[] = {
      // One given flag, whichever it is, is nothing to update; none at all
      // fails on the id. Both come before the required-flag test.
      {{}, false, "Incorrect id "},
      {{}, true, "Nothing to update"},
      {{"--id", id}, false, "Nothing to update"},
      {{"-a", "up"}, false, "Nothing to update"},
      {{"-a", "up"}, true, "Incorrect id "},
      {{"--id", "nope", "-o", "1"}, true, "Incorrect id nope"},
      {{"--id", id + "0", "-o", "1"}, true, "Incorrect id " + id + "0"},
      // Words.
      {{"--id", id, "-a", "sideways"},
       true,
       "Invalid argument for \"admin-state\", please refer help"},
      {{"--id", id, "-a", ""}, true, "Invalid argument for \"admin-state\", please refer help"},
      {{"--id", id, "--compute-partition", "xpx"},
       true,
       "Invalid argument for \"compute-partition\", please refer help"},
      {{"--id", id, "-m", "nps3"},
       true,
       "Invalid argument for \"memory-partition\", please refer help"},
      {{"--id", id, "-l", "fast"}, true, "Invalid argument for \"perf-level\", please refer help"},
      // Clocks: both or neither, a type that can be set, a range "lo-hi" of
      // unsigned 32-bit numbers.
      {{"--id", id, "-t", "system"}, true, both},
      {{"--id", id, "-c", "1-2"}, true, both},
      {{"--id", id, "-t", "fabric", "-c", "1-2"},
       true,
       "Invalid \"clock-type\" specified, please refer help"},
      {{"--id", id, "-t", "system", "-c", "500"}, true, range},
      {{"--id", id, "-t", "system", "-c", "500_1600"}, true, range},
      {{"--id", id, "-t", "system", "-c", "500-"}, true, range},
      {{"--id", id, "-t", "system", "-c", "-5-6"}, true, range},
      {{"--id", id, "-t", "system", "-c", "5--6"}, true, range},
      {{"--id", id, "-t", "system", "-c", "4294967296-1"}, true, range},
      {{"--id", id, "-t", "system", "-c", "1-4294967296"}, true, range},
      {{"--id", id, "-t", "system", "-c", ""}, true, range},
      // Power caps: at most two, each an unsigned 64-bit decimal number.
      {{"--id", id, "-p", "1,2,3"}, true, "Maximum of 2 power cap values allowed, got 3"},
      {{"--id", id, "-p", ",,"}, true, "Maximum of 2 power cap values allowed, got 3"},
      {{"--id", id, "-p", "200,"}, true, "Invalid power cap value '' specified"},
      {{"--id", id, "-p", ""}, true, "Invalid power cap value '' specified"},
      {{"--id", id, "-p", "-1"}, true, "Invalid power cap value '-1' specified"},
      {{"--id", id, "-p", "200,+5"}, true, "Invalid power cap value '+5' specified"},
      {{"--id", id, "-p", "0x10"}, true, "Invalid power cap value '0x10' specified"},
      {{"--id", id, "-p", "1.5"}, true, "Invalid power cap value '1.5' specified"},
      {{"--id", id, "-p", " 2 5 "}, true, "Invalid power cap value '2 5' specified"},
      {{"--id", id, "-p", "18446744073709551616"},
       true,
       "Invalid power cap value '18446744073709551616' specified"},
      // The first failing step wins.
      {{"--id", "nope", "-a", "bad"}, true, "Incorrect id nope"},
      {{"--id", id, "-a", "bad", "--compute-partition", "bad"},
       true,
       "Invalid argument for \"admin-state\", please refer help"},
      {{"--id", id, "--compute-partition", "bad", "-m", "bad"},
       true,
       "Invalid argument for \"compute-partition\", please refer help"},
      {{"--id", id, "-m", "bad", "-l", "bad"},
       true,
       "Invalid argument for \"memory-partition\", please refer help"},
      {{"--id", id, "-l", "bad", "-t", "system"},
       true,
       "Invalid argument for \"perf-level\", please refer help"},
      {{"--id", id, "-t", "bad", "-p", "1,2,3"}, true, both},
      {{"--id", id, "-t", "bad", "-c", "bad"},
       true,
       "Invalid \"clock-type\" specified, please refer help"},
      {{"--id", id, "-t", "data", "-c", "bad", "-p", "1,2,3"}, true, range},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Words(c.flags) + (c.socket ? " with socket" : ""));
    fake::RunResult r = Update(c.flags, c.socket);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(r.err.starts_with("Error: " + c.error + "\nUsage:\n")) << r.err;
  }
  EXPECT_TRUE(agent().Calls().empty());
}

// Number flags take only unsigned numbers of their width: -1 must never
// become the largest value.
TEST_F(UpdateCheckTest, NumberFlagsRejectSignsJunkAndOverflow) {
  const struct {
    const char* flag;
    const char* value;
    const char* shown;  // how the parser names the flag
  } cases[] = {
      {"-o", "-1", "-o, --overdrive-level"},
      {"-o", "+1", "-o, --overdrive-level"},
      {"--overdrive-level", "4294967296", "-o, --overdrive-level"},
      {"-o", "5%", "-o, --overdrive-level"},
      {"-s", "-1", "-s, --fan-speed"},
      {"--fan-speed", "18446744073709551616", "-s, --fan-speed"},
      {"-s", "fast", "-s, --fan-speed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.flag) + " " + c.value);
    fake::RunResult r = Update({"--id", kId, c.flag, c.value}, true);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_TRUE(r.err.starts_with("Error: invalid argument \"" + std::string(c.value) +
                                  "\" for \"" + c.shown + "\" flag"))
        << r.err;
    EXPECT_NE(r.err.find("\nUsage:\n"), std::string::npos);
  }
  EXPECT_TRUE(agent().Calls().empty());
}

}  // namespace
}  // namespace corvadm_update
