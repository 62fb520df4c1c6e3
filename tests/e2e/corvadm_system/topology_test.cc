// show device topology: the matrices and the YAML form, byte for byte, in
// the order of the device numbers; the choice of form; failures.
#include <gtest/gtest.h>

#include "support/corvadm_e2e.h"
#include "topo_records.h"

namespace corvadm_system {
namespace {

constexpr char kTopologyGet[] = "/zelgpu.TopoSvc/DeviceTopologyGet";

using corvadm_e2e::Fixture;

class TopologyTest : public corvadm_e2e::AgentTest {
 protected:
  // show device topology flags... prints `expected`.
  void ExpectTopology(const std::vector<std::string>& flags, const std::string& expected) {
    std::vector<std::string> args = {"show", "device", "topology"};
    args.insert(args.end(), flags.begin(), flags.end());
    ExpectOutput(args, expected);
  }
};

TEST_F(TopologyTest, PrintsTheFormOfTheFirstGivenFlag) {
  agent().Script(kTopologyGet, fake::Reply(ThreeGPUs()));
  // The winner is set by the kind of flag, not by its place on the command line: YAML, then
  // detail, then weight, then hops, and the plain form with no flag. So -n -w --detail prints the
  // detail form although it comes last. As --num-hops=false shows, a flag counts by being given,
  // whatever its value.
  const struct {
    std::vector<std::string> flags;
    const char* fixture;
  } cases[] = {
      {{}, "topology.txt"},
      {{"-w"}, "topology_weight.txt"},
      {{"--link-weight", "--num-hops"}, "topology_weight.txt"},
      {{"--num-hops=false"}, "topology_hops.txt"},
      {{"-d"}, "topology_detail.txt"},
      {{"-n", "-w", "--detail"}, "topology_detail.txt"},
      {{"--yaml"}, "topology.yaml"},
      {{"-d", "-y"}, "topology.yaml"},
  };
  for (const auto& c : cases) ExpectTopology(c.flags, Fixture(c.fixture));
  auto sent = agent().Calls(kTopologyGet);
  ASSERT_FALSE(sent.empty());
  // The form is chosen in corvadm alone: the request carries no bytes. This looks at the first
  // call, the one without flags.
  EXPECT_EQ(sent[0].bytes, "");
}

TEST_F(TopologyTest, SortsByTheNumberInTheDeviceName) {
  agent().Script(kTopologyGet, fake::Reply(OddNames()));
  const std::string title =
      std::string(51, '-') + " Link weight between two devices " + std::string(52, '-');
  // Cells are 8 wide. Rows and columns run by number: -1, 0, 2, 5, 10. The peers of GPU5 are
  // sorted the same way, -2, 0, 7, which turns the weights 7, 99, 2 into 2, 99, 7. They fill the
  // row from the left, not under the column of the peer's own name.
  ExpectTopology({"-w"}, "\n" + title + "\n\n" +
                             "        GPU-1   NIC9    GPU2x   GPU5    GPU10   \n"
                             "\nGPU-1   "
                             "\nNIC9    "
                             "\nGPU2x   "
                             "\nGPU5    2       99      7       "
                             "\nGPU10   X       \n\n");
}

TEST_F(TopologyTest, EmptyReply) {
  agent().Script(kTopologyGet, fake::Reply(zelgpu::DeviceTopologyGetResponse()));
  ExpectTopology({}, Fixture("topology_empty.txt"));
  ExpectTopology({"-y"}, "[]\n\n\n");
}

TEST_F(TopologyTest, Failures) {
  zelgpu::DeviceTopologyGetResponse refused = ThreeGPUs();
  // The records stay in the refused reply, so the empty output below shows that the status is
  // looked at before anything is printed.
  refused.set_apistatus(types::API_STATUS_ERR);
  // Three ways to fail: the call itself, a reply cut short so that it cannot be parsed, and a
  // well-formed reply that carries an error status.
  const struct {
    fake::Answer answer;
    std::string error;
  } cases[] = {
      {fake::Fail(grpc::UNAVAILABLE, "agent down"),
       "Device topology get failed, err rpc error: code = Unavailable desc = agent down"},
      {fake::RawReply("\x1a\x05\x0a\x09"),
       "Device topology get failed, err rpc error: code = Internal desc = grpc: failed to "
       "unmarshal the received message: unexpected EOF"},
      {fake::Reply(refused), "Operation failed with API_STATUS_ERR error"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    agent().Script(kTopologyGet, c.answer);
    fake::RunResult r = Corvadm({"show", "device", "topology", "-d"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out, "");
    // The whole of err is compared: these failures print no usage, unlike the wrong argument
    // below.
    EXPECT_EQ(r.err, "Error: " + c.error + "\n");
  }

  // Forgets the calls of the cases above, so the last check proves that a leftover word is refused
  // before any request is sent.
  agent().ClearCalls();
  fake::RunResult r = Corvadm({"show", "device", "topology", "extra"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_TRUE(r.err.starts_with("Error: Invalid argument\nUsage:\n")) << r.err;
  EXPECT_TRUE(agent().Calls().empty());
}

}  // namespace
}  // namespace corvadm_system
