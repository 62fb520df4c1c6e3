// Wall time and peak memory of "corvadm show gpu" and "corvadm show gpu
// --json" with 64 GPUs from the simulated agent, against a minimal gRPC
// client that makes the same call, in one run. Each program runs as a child
// process with its output going to /dev/null; peak memory is the child's
// maximum resident set (wait4).
//
//   bench_corvadm [runs]        (default 30)
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <stdexcept>
#include <vector>

#include "fakes/agent/fake_agent.h"
#include "fakes/agent/scenario.h"

namespace {

struct Sample {
  double ms;
  long max_rss_kb;
};

// One run of argv with standard output sent to /dev/null.
Sample RunOnce(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  auto start = std::chrono::steady_clock::now();
  pid_t pid = fork();
  if (pid == 0) {
    int null = open("/dev/null", O_WRONLY);
    dup2(null, STDOUT_FILENO);
    execv(args[0], args.data());
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  double ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    throw std::runtime_error(argv[0] + " failed (wait status " + std::to_string(status) + ")");
  }
  return {ms, usage.ru_maxrss};
}

struct Summary {
  double median_ms;
  double peak_mb;
};

Summary Summarize(std::vector<Sample> samples) {
  std::sort(samples.begin(), samples.end(),
            [](const Sample& a, const Sample& b) { return a.ms < b.ms; });
  long peak = 0;
  for (const Sample& s : samples) peak = std::max(peak, s.max_rss_kb);
  return {samples[samples.size() / 2].ms, peak / 1024.0};
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::atoi(argv[1]) : 30;
  char dir[] = "/tmp/bench-corvadm-XXXXXX";
  if (mkdtemp(dir) == nullptr) return 1;
  const std::string socket = std::string(dir) + "/agent.sock";

  fake::FakeAgent agent;
  fake::Serve(&agent, fake::HostScenario(64));
  std::string error;
  if (!agent.StartUnix(socket, &error)) {
    std::fprintf(stderr, "agent: %s\n", error.c_str());
    return 1;
  }

  const std::vector<std::vector<std::string>> commands = {
      {CORVADM_BIN, "show", "gpu", "--node-svc-socket", socket},
      {CORVADM_BIN, "show", "gpu", "--json", "--node-svc-socket", socket},
      {BASELINE_BIN, "unix:" + socket},
  };
  const char* names[] = {"corvadm show gpu", "corvadm show gpu --json", "minimal gRPC client"};
  std::vector<std::vector<Sample>> samples(commands.size());
  try {
    for (const auto& c : commands) RunOnce(c);  // warm the caches
    for (int i = 0; i < runs; ++i) {
      for (size_t c = 0; c < commands.size(); ++c) samples[c].push_back(RunOnce(commands[c]));
    }
  } catch (const std::runtime_error& e) {
    std::fprintf(stderr, "%s\n", e.what());
    agent.Stop();
    unlink(socket.c_str());
    rmdir(dir);
    return 1;
  }

  std::vector<Summary> s;
  for (const auto& v : samples) s.push_back(Summarize(v));
  std::printf("%d runs each, 64 GPUs\n", runs);
  for (size_t c = 0; c < s.size(); ++c) {
    std::printf("%-24s median %7.2f ms   peak RSS %6.1f MB\n", names[c], s[c].median_ms,
                s[c].peak_mb);
  }
  for (size_t c = 0; c < 2; ++c) {
    std::printf("%-24s %.2fx the minimal client's time (goal 1.5x), %s 30 MB\n", names[c],
                s[c].median_ms / s[2].median_ms, s[c].peak_mb < 30 ? "under" : "NOT under");
  }
  agent.Stop();
  unlink(socket.c_str());
  rmdir(dir);
  return 0;
}
