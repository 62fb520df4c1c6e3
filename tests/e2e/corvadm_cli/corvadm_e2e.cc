/*
 * Runs the corvadm program against a fake agent and gives the tests the pieces they need around
 * it. The fixture's set-up starts the agent on a socket inside its own temporary folder, and its
 * Corvadm call adds that socket to the command line before handing over to RunCorvadm. RunCorvadm
 * checks only that the program started and ended in time; exit code and output are left to the
 * test.
 */
#include "corvadm_e2e.h"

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

TempDir::TempDir() {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern =
      std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/corvadm-XXXXXX";
  // mkdtemp replaces the X characters in the string itself, so the pattern holds the real path
  // afterwards.
  if (::mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "mkdtemp " << pattern;
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ec;
  // The error code overload keeps a failed removal from throwing out of the destructor.
  std::filesystem::remove_all(path_, ec);
}

int UnusedLoopbackPort() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  int port = 0;
  // Port 0 in the address lets the kernel choose. The socket is closed before the return, so the
  // port is free but not reserved.
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0) {
    port = ntohs(addr.sin_port);
  }
  ::close(fd);
  EXPECT_NE(port, 0) << "no free loopback port";
  return port;
}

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
  ASSERT_TRUE(agent_.StartUnix(socket_, &error)) << error;
}

fake::RunResult AgentTest::Corvadm(std::vector<std::string> args,
                                   const std::vector<std::string>& env) {
  args.push_back("--node-svc-socket");
  args.push_back(socket_);
  return RunCorvadm(args, env);
}

}  // namespace corvadm_e2e
