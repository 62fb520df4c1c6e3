// corvald-sim: the simulated GPU agent as a program, serving the default host
// scenario on a Unix socket or a loopback TCP port until SIGTERM or SIGINT.
//
//   corvald-sim --socket PATH
//   corvald-sim --port N        (127.0.0.1; 0 picks a free port)
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "fakes/agent/fake_agent.h"
#include "fakes/agent/scenario.h"

namespace {

int Usage() {
  std::fprintf(stderr, "usage: corvald-sim --socket PATH | --port N\n");
  return 2;
}

bool ParsePort(const std::string& text, int* port) {
  if (text.empty() || text.size() > 5) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  *port = std::stoi(text);
  return *port <= 65535;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return Usage();
  const std::string flag = argv[1], value = argv[2];
  int port = -1;
  if (flag == "--port" && !ParsePort(value, &port)) {
    std::fprintf(stderr, "corvald-sim: invalid port %s\n", value.c_str());
    return 2;
  }
  if (flag != "--port" && (flag != "--socket" || value.empty())) return Usage();

  // Block the stop signals before gRPC starts its threads, so that only
  // sigwait below receives them.
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTERM);
  sigaddset(&stop, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);

  fake::FakeAgent agent;
  fake::Serve(&agent, fake::HostScenario());
  std::string error;
  bool started = port >= 0 ? agent.StartTcp("127.0.0.1", port, &error)
                           : agent.StartUnix(value, &error);
  if (!started) {
    std::fprintf(stderr, "corvald-sim: %s\n", error.c_str());
    return 1;
  }
  std::printf("corvald-sim: serving on %s\n", agent.target().c_str());
  std::fflush(stdout);

  int sig = 0;
  sigwait(&stop, &sig);
  agent.Stop();
  return 0;
}
