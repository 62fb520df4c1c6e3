// corvadm show gpu in its four output forms against two baseline clients, on
// replies of fully populated GPUs (every field of the GPU, its spec, status
// and statistics non-zero) from the simulated agent over a Unix socket.
// Baselines: a minimal client that makes the same call and discards the
// reply, and one that decodes it with stock protobuf. Ratios are taken pair
// by pair in alternating rounds (support/paired_runs.h).
//
//   bench_corvadm [rounds [gpus...]]     (default 15 rounds; 64 512 4096 GPUs)
//   bench_corvadm serve GPUS SOCKET      (only the agent, for a profiler; ends on a line of input)
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include "fakes/agent/fake_agent.h"
#include "gpu.pb.h"
#include "support/populate.h"
#include "support/paired_runs.h"

namespace {

enum ProgramIndex { kTable, kStatus, kJson, kYaml, kMinimal, kStock };

std::vector<bench::Program> Programs(const std::string& socket) {
  auto corvadm = [&](std::vector<std::string> words) {
    std::vector<std::string> argv = {CORVADM_BIN, "show", "gpu"};
    argv.insert(argv.end(), words.begin(), words.end());
    argv.insert(argv.end(), {"--node-svc-socket", socket});
    return argv;
  };
  return {
      {"show gpu", corvadm({})},
      {"show gpu --status", corvadm({"--status"})},
      {"show gpu --json", corvadm({"--json"})},
      {"show gpu --yaml", corvadm({"--yaml"})},
      {"minimal client", {BASELINE_BIN, "unix:" + socket}},
      {"stock-decoding client", {BASELINE_BIN, "unix:" + socket, "--decode"}},
  };
}

zelgpu::GPUGetResponse FullyPopulated(int gpus) {
  zelgpu::GPUGetResponse reply;
  for (int i = 0; i < gpus; ++i) support::Populate(reply.add_response(), static_cast<uint32_t>(i));
  return reply;
}

void Goal(const char* what, double value, const char* unit, double goal) {
  std::printf("  %-44s %7.2f%s (goal %.2f%s) %s\n", what, value, unit, goal, unit,
              bench::Verdict(value <= goal));
}

void Measure(fake::FakeAgent* agent, const std::vector<bench::Program>& programs, int gpus,
             int rounds) {
  zelgpu::GPUGetResponse reply = FullyPopulated(gpus);
  agent->Script("/zelgpu.GPUSvc/GPUGet", fake::Reply(reply));
  agent->ClearCalls();
  std::printf("\n%d GPUs, reply %zu bytes, %d rounds\n", gpus, reply.ByteSizeLong(), rounds);
  auto s = bench::RunInRounds(programs, rounds);
  std::printf("  %-24s %9s %9s %20s %20s\n", "program", "ms", "peak MiB", "time / minimal",
              "time / stock");
  for (size_t p = 0; p < programs.size(); ++p) {
    bench::Ratio m = bench::TimeRatio(s[p], s[kMinimal]);
    bench::Ratio k = bench::TimeRatio(s[p], s[kStock]);
    std::printf("  %-24s %9.2f %9.1f %7.2fx [%.2f-%.2f] %7.2fx [%.2f-%.2f]\n",
                programs[p].name.c_str(), bench::MedianMs(s[p]), bench::MedianRssMiB(s[p]),
                m.median, m.low, m.high, k.median, k.low, k.high);
  }
  Goal("yaml time / json time", bench::TimeRatio(s[kYaml], s[kJson]).median, "x", 1.3);
  if (gpus == 64) {
    Goal("show gpu time / minimal client", bench::TimeRatio(s[kTable], s[kMinimal]).median, "x",
         1.15);
    Goal("show gpu peak - minimal client peak", bench::MedianRssDiffMiB(s[kTable], s[kMinimal]),
         " MiB", 3);
    Goal("show gpu --json time / minimal client", bench::TimeRatio(s[kJson], s[kMinimal]).median,
         "x", 1.2);
  }
  if (gpus == 4096) {
    Goal("show gpu time / stock-decoding client", bench::TimeRatio(s[kTable], s[kStock]).median,
         "x", 1.5);
    Goal("yaml peak / table peak", bench::RssRatio(s[kYaml], s[kTable]).median, "x", 1.2);
  }
}

// The agent alone, answering GPUs fully populated GPUs, until stdin ends or
// gives a line.
int Serve(int gpus, const std::string& socket) {
  fake::FakeAgent agent;
  std::string error;
  if (!agent.StartUnix(socket, &error)) {
    std::fprintf(stderr, "agent: %s\n", error.c_str());
    return 1;
  }
  agent.Script("/zelgpu.GPUSvc/GPUGet", fake::Reply(FullyPopulated(gpus)));
  std::printf("serving %d GPUs on %s\n", gpus, socket.c_str());
  std::fflush(stdout);
  std::getchar();
  agent.Stop();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "serve") return Serve(std::atoi(argv[2]), argv[3]);
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 15;
  std::vector<int> sizes;
  for (int i = 2; i < argc; ++i) sizes.push_back(std::atoi(argv[i]));
  if (sizes.empty()) sizes = {64, 512, 4096};
  char dir[] = "/tmp/bench-corvadm-XXXXXX";
  if (mkdtemp(dir) == nullptr) return 1;
  const std::string socket = std::string(dir) + "/agent.sock";

  fake::FakeAgent agent;
  std::string error;
  if (!agent.StartUnix(socket, &error)) {
    std::fprintf(stderr, "agent: %s\n", error.c_str());
    return 1;
  }
  int status = 0;
  try {
    const std::vector<bench::Program> programs = Programs(socket);
    for (int gpus : sizes) Measure(&agent, programs, gpus, rounds);
  } catch (const std::runtime_error& e) {
    std::fprintf(stderr, "%s\n", e.what());
    status = 1;
  }
  agent.Stop();
  unlink(socket.c_str());
  rmdir(dir);
  return status;
}
