// The agent's address: an existing socket file wins over the TCP flags;
// otherwise host and port, with CRV_GRPC_PORT beating the port flag.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "gpu.pb.h"
#include "support/corvadm_e2e.h"

namespace {

using corvadm_e2e::RunCorvadm;

constexpr char kGPUGet[] = "/zelgpu.GPUSvc/GPUGet";
const std::vector<std::string> kShow = {"show", "gpu", "--summary"};

std::vector<std::string> Args(std::vector<std::string> flags) {
  std::vector<std::string> args = kShow;
  args.insert(args.end(), flags.begin(), flags.end());
  return args;
}

// One agent on a Unix socket (the fixture's), one on loopback TCP.
class AddressTest : public corvadm_e2e::AgentTest {
 protected:
  void SetUp() override {
    AgentTest::SetUp();
    std::string error;
    ASSERT_TRUE(tcp_.StartTcp("127.0.0.1", 0, &error)) << error;
    port_ = std::to_string(tcp_.port());
    for (fake::FakeAgent* a : {&agent(), &tcp_}) {
      a->Script(kGPUGet, fake::Reply(zelgpu::GPUGetResponse()));
    }
  }

  // Which agent the run reached: "unix", "tcp" or "none".
  std::string Reached(const fake::RunResult& r) {
    EXPECT_EQ(r.exit_code, 0) << r.err;
    size_t unix_calls = agent().Calls(kGPUGet).size(), tcp_calls = tcp_.Calls(kGPUGet).size();
    agent().ClearCalls();
    tcp_.ClearCalls();
    if (unix_calls + tcp_calls != 1) return "none";
    return unix_calls == 1 ? "unix" : "tcp";
  }

  fake::FakeAgent tcp_;
  std::string port_;
};

TEST_F(AddressTest, ExistingSocketWinsOverTcpFlagsAndPortVariable) {
  EXPECT_EQ(Reached(RunCorvadm(Args({"--node-svc-socket", socket(), "--node-svc-ip", "127.0.0.1",
                                     "--node-svc-port", port_}))),
            "unix");
  EXPECT_EQ(Reached(RunCorvadm(Args({"--node-svc-socket", socket()}), {"CRV_GRPC_PORT=" + port_})),
            "unix");
}

TEST_F(AddressTest, EmptyOrMissingSocketUsesTcp) {
  for (const std::string& path : {std::string(), dir().path() + "/none.sock"}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(Reached(RunCorvadm(Args({"--node-svc-socket", path, "--node-svc-ip", "127.0.0.1",
                                       "--node-svc-port", port_}))),
              "tcp");
  }
}

TEST_F(AddressTest, PortVariableBeatsThePortFlag) {
  const std::string unused = std::to_string(corvadm_e2e::UnusedLoopbackPort());
  // The default host is 127.0.0.1.
  EXPECT_EQ(Reached(RunCorvadm(Args({"--node-svc-socket", "", "--node-svc-port", unused}),
                               {"CRV_GRPC_PORT=" + port_})),
            "tcp");
  // Set but empty: the flag's port.
  EXPECT_EQ(Reached(RunCorvadm(Args({"--node-svc-socket", "", "--node-svc-port", port_}),
                               {"CRV_GRPC_PORT="})),
            "tcp");
}

TEST_F(AddressTest, Ipv6LoopbackHost) {
  fake::FakeAgent v6;
  std::string error;
  if (!v6.StartTcp("::1", 0, &error)) GTEST_SKIP() << "no IPv6 loopback: " << error;
  v6.Script(kGPUGet, fake::Reply(zelgpu::GPUGetResponse()));
  fake::RunResult r = RunCorvadm(Args({"--node-svc-socket", "", "--node-svc-ip", "[::1]",
                                       "--node-svc-port", std::to_string(v6.port())}));
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(v6.Calls(kGPUGet).size(), 1u);
}

// A loopback port that listens but never accepts: a proxy that a client
// would reach only by connecting to it.
class SilentListener {
 public:
  SilentListener() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
        ::listen(fd_, 8) == 0 &&
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) == 0) {
      port_ = ntohs(addr.sin_port);
    }
  }
  ~SilentListener() { ::close(fd_); }

  int port() const { return port_; }
  // Whether a connection came in (and waits to be accepted).
  bool Reached() const {
    pollfd p{fd_, POLLIN, 0};
    return ::poll(&p, 1, 0) > 0;
  }

 private:
  int fd_ = -1;
  int port_ = 0;
};

TEST_F(AddressTest, ProxyVariablesDoNotRedirectTheConnection) {
  SilentListener proxy;
  ASSERT_NE(proxy.port(), 0);
  const std::string url = "http://127.0.0.1:" + std::to_string(proxy.port());
  std::vector<std::string> env = {"GRPC_CONN_TIMEOUT=5"};
  for (const char* name : {"http_proxy", "https_proxy", "grpc_proxy", "HTTP_PROXY", "HTTPS_PROXY"}) {
    env.push_back(std::string(name) + "=" + url);
  }
  EXPECT_EQ(Reached(RunCorvadm(Args({"--node-svc-socket", "", "--node-svc-port", port_}), env)),
            "tcp");
  EXPECT_FALSE(proxy.Reached());
}

// Characters that a URI would read otherwise reach the socket as they are.
TEST_F(AddressTest, SocketPathReachesTheSocketUnchanged) {
  for (const char* name : {"a%41b.sock", "q?x=1.sock", "h#frag.sock", "blank and %.sock"}) {
    SCOPED_TRACE(name);
    const std::string link = dir().path() + "/" + name;
    ASSERT_EQ(::symlink(socket().c_str(), link.c_str()), 0);
    EXPECT_EQ(Reached(RunCorvadm(Args({"--node-svc-socket", link}), {"GRPC_CONN_TIMEOUT=5"})),
              "unix");
  }
  // A leading "//" names the root folder, not a host.
  EXPECT_EQ(Reached(RunCorvadm(Args({"--node-svc-socket", "/" + socket()}), {"GRPC_CONN_TIMEOUT=5"})),
            "unix");
}

// The default socket path, in a private mount namespace with a tmpfs over
// /var/run, so the host's own socket is never seen.
class DefaultSocketTest : public AddressTest {
 protected:
  void SetUp() override {
    AddressTest::SetUp();
    fake::RunResult probe =
        fake::Run(kUnshare, {"-m", "true"}, {.timeout = std::chrono::seconds(10)});
    if (probe.exit_code != 0) GTEST_SKIP() << "unshare -m not permitted: " << probe.err;
  }

  // Runs `setup` and then corvadm `args` inside the namespace.
  fake::RunResult InNamespace(const std::string& setup, std::vector<std::string> args,
                              std::vector<std::string> env = {}) {
    std::vector<std::string> words = {
        "-m", "sh", "-c", "mount -t tmpfs tmpfs /var/run && " + setup + " && exec \"$0\" \"$@\"",
        corvadm_e2e::CorvadmBin()};
    words.insert(words.end(), args.begin(), args.end());
    env.push_back("PATH=/usr/sbin:/usr/bin:/sbin:/bin");
    return fake::Run(kUnshare, words, {.env = env, .timeout = std::chrono::seconds(20)});
  }

  static constexpr char kUnshare[] = "/usr/bin/unshare";
};

TEST_F(DefaultSocketTest, DefaultSocketIsUsedWhenItExists) {
  fake::RunResult r = InNamespace("ln -s '" + socket() + "' /var/run/corvald.sock",
                                  Args({"--node-svc-ip", "127.0.0.1", "--node-svc-port", port_}));
  EXPECT_EQ(Reached(r), "unix") << r.err;
}

TEST_F(DefaultSocketTest, MissingDefaultSocketFallsBackToTcp) {
  fake::RunResult r = InNamespace("true", kShow, {"CRV_GRPC_PORT=" + port_});
  EXPECT_EQ(Reached(r), "tcp") << r.err;
}

}  // namespace
