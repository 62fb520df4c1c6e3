/*
 * Runs the corvadm program as a child process and compares its exit status and output with what a
 * test expects. SetUp starts the fake agent on a socket in the test's own folder, and must have
 * done so before Corvadm passes that path on. ExpectOutput and ExpectUsageErrors both go through
 * Corvadm, which ends in RunCorvadm, where a failed start or a timeout is reported.
 */
#include "support/corvadm_e2e.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace corvadm_e2e {

const std::string& CorvadmBin() {
  static const std::string path = CORVADM_BIN;
  return path;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in.good()) << "cannot read " << path;
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string Join(const std::vector<std::string>& words) {
  std::string text;
  for (const std::string& w : words) text += (text.empty() ? "" : " ") + w;
  return text;
}

// Pairs hex digits of either case and skips dashes; high is -1 while no first digit is waiting.
// "a7" gives 10 << 4 | 7, the byte 0xa7.
std::string IdBytes(std::string_view text) {
  std::string bytes;
  int high = -1;
  for (char c : text) {
    if (c == '-') continue;
    int v = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c - 'A' + 10;
    if (high < 0) {
      high = v;
    } else {
      bytes.push_back(static_cast<char>(high << 4 | v));
      high = -1;
    }
  }
  EXPECT_EQ(bytes.size(), 16u) << text;
  return bytes;
}

// Binding to port 0 lets the kernel choose a free port, which getsockname then reads back. The
// socket never listens.
int UnusedLoopbackPort() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  int port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0) {
    port = ntohs(addr.sin_port);
  }
  ::close(fd);
  EXPECT_NE(port, 0) << "no free loopback port";
  return port;
}

// The exit status is left to the caller, since some tests expect a failure.
fake::RunResult RunCorvadm(const std::vector<std::string>& args,
                           const std::vector<std::string>& env, std::chrono::milliseconds timeout) {
  fake::RunResult r = fake::Run(CorvadmBin(), args, {.env = env, .timeout = timeout});
  EXPECT_TRUE(r.error.empty()) << r.error;
  EXPECT_FALSE(r.timed_out) << "corvadm did not end";
  return r;
}

void AgentTest::SetUp() {
  socket_ = dir_.path() + "/agent.sock";
  std::string error;
  // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs without its
  // agent.
  ASSERT_TRUE(agent_.StartUnix(socket_, &error)) << error;
}

fake::RunResult AgentTest::Corvadm(std::vector<std::string> args,
                                   const std::vector<std::string>& env) {
  args.push_back("--node-svc-socket");
  args.push_back(socket_);
  return RunCorvadm(args, env);
}

void AgentTest::ExpectOutput(const std::vector<std::string>& args, const std::string& expected) {
  SCOPED_TRACE(Join(args));
  fake::RunResult r = Corvadm(args);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, expected);
}

void AgentTest::ExpectUsageErrors(const std::vector<std::string>& command,
                                  std::span<const UsageCase> cases) {
  // Only the start of standard error is compared: for {"show", "gpu"} it is the error line,
  // "Usage:" and "  corvadm show gpu". Whatever help follows is free to change.
  const std::string usage = "\nUsage:\n  corvadm " + Join(command);
  for (const UsageCase& c : cases) {
    SCOPED_TRACE(Join(c.args));
    std::vector<std::string> args = command;
    args.insert(args.end(), c.args.begin(), c.args.end());
    fake::RunResult r = Corvadm(args);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(r.err.starts_with("Error: " + c.error + usage)) << r.err;
  }
}

}  // namespace corvadm_e2e
