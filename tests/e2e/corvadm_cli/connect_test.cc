// The connection: the connect time-out, the fatal connect line, malformed
// time-out variables and the call deadline.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <regex>

#include "gpu.pb.h"
#include "support/corvadm_e2e.h"

namespace {

using corvadm_e2e::RunCorvadm;
using std::chrono::milliseconds;

// Runs corvadm as a child process and judges it by exit code, standard output, exact error text
// and elapsed time. Failed connects go through ShowGpuAt or TimedRun and then ExpectFatalConnect,
// which pins the shape of the fatal line, while each test checks the reason at its end. Tests that
// get past the connect script the fixture's agent before the run, since the reply, hang or failure
// must be in place when the call arrives. Several failure tests also check that no call reached an
// agent.
constexpr char kGPUGet[] = "/zelgpu.GPUSvc/GPUGet";

struct Timed {
  fake::RunResult r;
  milliseconds elapsed;
};

// The time covers the child's whole life, start-up included, so it can only support a lower bound
// on a wait. The steady clock keeps changes of the system time out of it.
Timed TimedRun(const std::vector<std::string>& args, const std::vector<std::string>& env) {
  auto start = std::chrono::steady_clock::now();
  fake::RunResult r = RunCorvadm(args, env);
  return {r, std::chrono::duration_cast<milliseconds>(std::chrono::steady_clock::now() - start)};
}

// "2024/05/01 10:20:30 Creating gRPC Client failed, server URL: <target>, err <text>\n"
void ExpectFatalConnect(const fake::RunResult& r, const std::string& target) {
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, "");
  std::regex line(R"(\d{4}/\d\d/\d\d \d\d:\d\d:\d\d Creating gRPC Client failed, server URL: )" +
                  std::regex_replace(target, std::regex(R"([.\[\]/])"), R"(\$&)") +
                  R"(, err [^\n]+\n)");
  EXPECT_TRUE(std::regex_match(r.err, line)) << r.err;
}

// The flags that name an agent's address, and the target they make.
struct Address {
  std::vector<std::string> flags;
  std::string target;
};

// show gpu at the address, with that connect time-out.
fake::RunResult ShowGpuAt(const Address& a, const std::string& conn_timeout) {
  std::vector<std::string> args = {"show", "gpu"};
  args.insert(args.end(), a.flags.begin(), a.flags.end());
  return RunCorvadm(args, {"GRPC_CONN_TIMEOUT=" + conn_timeout});
}

class ConnectTest : public corvadm_e2e::AgentTest {};

// However early the connection is refused, the connect waits its whole time.
TEST_F(ConnectTest, FailedConnectWaitsTheConnectTimeOutAndIsFatal) {
  const std::string plain = dir().path() + "/plain";
  // The temporary stream closes at the end of the statement, so the file is complete before
  // corvadm starts.
  std::ofstream(plain) << "not a socket";
  Timed t = TimedRun({"show", "gpu", "--node-svc-socket", plain}, {"GRPC_CONN_TIMEOUT=1"});
  ExpectFatalConnect(t.r, "unix:" + plain);
  // The bound sits 50 ms under the one-second time-out. A refusal reported at once would end the
  // run far below it.
  EXPECT_GE(t.elapsed, milliseconds(950));

  const std::string port = std::to_string(corvadm_e2e::UnusedLoopbackPort());
  t = TimedRun({"show", "gpu", "--node-svc-socket", "", "--node-svc-port", port},
               {"GRPC_CONN_TIMEOUT=1"});
  ExpectFatalConnect(t.r, "127.0.0.1:" + port);
  EXPECT_GE(t.elapsed, milliseconds(950));
}

// A socket file that nobody listens on: bound, then closed.
void DeadSocket(const std::string& path) {
  // Closing a bound Unix socket leaves its file behind, and without a listener a connect to it is
  // refused. The zeroed address and the copy of at most size minus one bytes keep the path
  // terminated.
  int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
  EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0) << path;
  ::close(fd);
}

constexpr char kWaited[] = ", err connection not ready within the connect time-out of 1s";

// After the wait, one plain connect to the same address tells why.
TEST_F(ConnectTest, FatalConnectLineTellsWhy) {
  const std::string dead = dir().path() + "/dead.sock";
  DeadSocket(dead);
  const std::string plain = dir().path() + "/plain";
  std::ofstream(plain) << "not a socket";
  const std::string port = std::to_string(corvadm_e2e::UnusedLoopbackPort());
  const Address cases[] = {
      {{"--node-svc-socket", dead}, "unix:" + dead},
      {{"--node-svc-socket", plain}, "unix:" + plain},
      {{"--node-svc-socket", "", "--node-svc-port", port}, "127.0.0.1:" + port},
  };
  for (const Address& c : cases) {
    SCOPED_TRACE(c.target);
    fake::RunResult r = ShowGpuAt(c, "1");
    ExpectFatalConnect(r, c.target);
    EXPECT_TRUE(r.err.ends_with(c.target + kWaited + std::string(": connection refused\n")))
        << r.err;
  }
}

// A listening socket that the user may not open: run as nobody when root.
TEST_F(ConnectTest, FatalConnectLineTellsOfAForbiddenSocket) {
  // The folder is opened to other users so that the refusal comes from the socket's own mode, not
  // from the path leading to it.
  ASSERT_EQ(::chmod(dir().path().c_str(), 0755), 0);
  ASSERT_EQ(::chmod(socket().c_str(), 0600), 0);
  std::string program = corvadm_e2e::CorvadmBin();
  std::vector<std::string> args = {"show", "gpu", "--node-svc-socket", socket()};
  // Root passes file permission checks, so the refusal would never show. setpriv takes over as the
  // program, with corvadm and its arguments behind the options that drop the user, group and extra
  // groups.
  if (::geteuid() == 0) {
    if (::access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "no setpriv to drop root";
    args.insert(args.begin(), {"--reuid=65534", "--regid=65534", "--clear-groups", program});
    program = "/usr/bin/setpriv";
  }
  fake::RunResult r = fake::Run(program, args,
                                {.env = {"GRPC_CONN_TIMEOUT=1"}, .timeout = std::chrono::seconds(20)});
  ExpectFatalConnect(r, "unix:" + socket());
  EXPECT_TRUE(r.err.ends_with(kWaited + std::string(": permission denied\n"))) << r.err;
  EXPECT_TRUE(agent().Calls().empty());
}

// However quick the agent is to accept, on a socket or over TCP.
TEST_F(ConnectTest, ZeroConnectTimeOutLeavesNoTimeToConnect) {
  fake::FakeAgent tcp;
  std::string error;
  ASSERT_TRUE(tcp.StartTcp("127.0.0.1", 0, &error)) << error;
  const std::string port = std::to_string(tcp.port());
  const Address cases[] = {
      {{"--node-svc-socket", socket()}, "unix:" + socket()},
      {{"--node-svc-socket", "", "--node-svc-port", port}, "127.0.0.1:" + port},
  };
  for (const Address& c : cases) {
    SCOPED_TRACE(c.target);
    fake::RunResult r = ShowGpuAt(c, "0");
    ExpectFatalConnect(r, c.target);
    // Zero means no time at all here, not no limit. The line stops after "0s", with no reason
    // appended as in the one-second cases.
    EXPECT_TRUE(r.err.ends_with(", err connection not ready within the connect time-out of 0s\n"))
        << r.err;
  }
  EXPECT_TRUE(agent().Calls().empty());
  EXPECT_TRUE(tcp.Calls().empty());
}

TEST_F(ConnectTest, MalformedTimeOutVariablesFailBeforeAnyCall) {
  for (const char* name : {"GRPC_CONN_TIMEOUT", "GRPC_TIMEOUT"}) {
    // An empty value counts as malformed, unlike an unset variable, and the last value is above
    // the 64-bit maximum of 9223372036854775807.
    for (const char* value : {"abc", "-1", "", "1.5", " 1", "99999999999999999999"}) {
      const std::string var = std::string(name) + "=" + value;
      SCOPED_TRACE(var);
      fake::RunResult r = Corvadm({"show", "gpu"}, {var});
      EXPECT_EQ(r.exit_code, 1);
      EXPECT_EQ(r.out, "");
      EXPECT_EQ(r.err, "Error: Could not connect to the GPU agent, is agent running?\n");
    }
  }
  EXPECT_TRUE(agent().Calls().empty());
}

TEST_F(ConnectTest, WellFormedTimeOutsLetTheCallThrough) {
  // The 1.5 s delay shows that GRPC_TIMEOUT=0 sets no deadline, and that the largest 64-bit value
  // does not wrap into one already past.
  agent().Script(kGPUGet, fake::Reply(zelgpu::GPUGetResponse()).After(milliseconds(1500)));
  for (std::vector<std::string> env : {std::vector<std::string>{},
                                       {"GRPC_CONN_TIMEOUT=5", "GRPC_TIMEOUT=5"},
                                       {"GRPC_TIMEOUT=0"},
                                       {"GRPC_TIMEOUT=9223372036854775807"}}) {
    fake::RunResult r = Corvadm({"show", "gpu", "--summary"}, env);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, "\nNo. of gpus : 0\n\n");
  }
}

TEST_F(ConnectTest, CallDeadlineEndsAHangingCall) {
  agent().Script(kGPUGet, fake::Hang());
  Timed t = TimedRun({"show", "gpu", "--node-svc-socket", socket()}, {"GRPC_TIMEOUT=1"});
  EXPECT_EQ(t.r.exit_code, 1);
  EXPECT_EQ(t.r.out, "");
  EXPECT_TRUE(t.r.err.starts_with(
      "Error: Getting GPU failed, err rpc error: code = DeadlineExceeded desc = "))
      << t.r.err;
  EXPECT_GE(t.elapsed, milliseconds(950));
  // The deadline must also end the call on the agent's side, which may notice a little later,
  // hence the bounded wait.
  EXPECT_TRUE(agent().WaitForCancel(kGPUGet, 0, std::chrono::seconds(5)));
}

// A long error of the agent keeps its code and its whole text, also one that
// grows threefold when percent-encoded on the wire (to 135,000 bytes).
TEST_F(ConnectTest, LongAgentErrorArrivesWhole) {
  std::string encoded;
  // Each round adds three bytes, all of which are percent-encoded to three characters: 15000
  // rounds make 45,000 bytes of text and 135,000 on the wire. The plain x text needs no encoding
  // and stays at 20,000.
  for (int i = 0; i < 15000; ++i) encoded += "\xc3\xa9%";
  for (const std::string& message : {std::string(20000, 'x'), encoded}) {
    SCOPED_TRACE(message.size());
    agent().Script(kGPUGet, fake::Fail(grpc::FAILED_PRECONDITION, message));
    fake::RunResult r = Corvadm({"show", "gpu"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "Error: Getting GPU failed, err rpc error: code = FailedPrecondition desc = " +
                         message + "\n");
  }
}

}  // namespace
