// vitalprobe_bench: the built vitalprobe against a local exporter serving
// large answers, measured as a user would run it (wall time, peak memory of
// the child). Not a test. Usage:
//   vitalprobe_bench <vitalprobe> [runs]
// Compares `query inband-ras-errors` on a 50 MB answer of 100,000 CPER
// records with jq counting the same records of the same body, and times
// `query counter-metric` on a 64-GPU answer.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "fakes/exporter/fake_exporter.h"

// POSIX leaves this declaration to the program; Child walks the list to pass its environment on.
extern char** environ;

namespace {

namespace fs = std::filesystem;

// A status of -1 stands for a child that did not exit normally, or for a measurement that never
// reported.
struct Sample {
  double seconds = 0;
  long max_rss_kb = 0;
  int status = -1;
};

// One child, standard output and error to /dev/null. The child's peak memory
// counts the memory of whoever started it, so Measure runs in a small helper
// process (Child below), never in the bench's own large one.
Sample Spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env,
             const std::string& stdin_file) {
  // The file actions are carried out in the child before the program starts, so this process keeps
  // its own descriptors 0 to 2.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0,
                                   stdin_file.empty() ? "/dev/null" : stdin_file.c_str(),
                                   O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  // Both arrays borrow the strings of argv and env and must end in a null pointer.
  std::vector<char*> args, envp;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);

  Sample s;
  auto start = std::chrono::steady_clock::now();
  pid_t pid;
  // posix_spawn does not search PATH, so args[0] has to be a path. If the start fails, the helper
  // exits without printing a line, and Measure's sample keeps its status of -1.
  if (posix_spawn(&pid, args[0], &actions, nullptr, args.data(), envp.data()) != 0) {
    std::perror(args[0]);
    std::exit(1);
  }
  int status = 0;
  rusage usage{};
  // wait4 gives the usage of this one child, so its peak is not mixed with that of other children.
  wait4(pid, &status, 0, &usage);
  s.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  s.max_rss_kb = usage.ru_maxrss;
  // A child killed by a signal gets -1, which no real exit code can equal.
  s.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  posix_spawn_file_actions_destroy(&actions);
  return s;
}

// The helper: `--measure <stdin file or -> <program> <args>...`, environment
// as given; prints "seconds max_rss_kb status".
int Child(int argc, char** argv) {
  // argv[2] names the input and the program starts at argv[3]; main calls this only with at least
  // four arguments.
  std::vector<std::string> args(argv + 3, argv + argc);
  std::vector<std::string> env;
  // Measure started this helper with exactly the chosen environment, so copying it hands the
  // program the same list.
  for (char** e = environ; *e; ++e) env.emplace_back(*e);
  std::string in = argv[2];
  Sample s = Spawn(args, env, in == "-" ? "" : in);
  // Measure parses this line with sscanf, so the order and types of the three fields must match
  // there.
  std::printf("%.6f %ld %d\n", s.seconds, s.max_rss_kb, s.status);
  return 0;
}

// Path of this executable, which Measure starts again as the helper. main sets it before the first
// measurement; the helper itself does not need it.
std::string g_self;

// Starts this same executable with --measure, lets it run the program through Spawn, and reads the
// result back over a pipe. An empty stdin_file travels as "-", since Child expects that argument
// to be present.
Sample Measure(const std::vector<std::string>& argv, const std::vector<std::string>& env,
               const std::string& stdin_file) {
  std::vector<std::string> helper = {g_self, "--measure", stdin_file.empty() ? "-" : stdin_file};
  helper.insert(helper.end(), argv.begin(), argv.end());
  std::vector<char*> args, envp;
  for (const auto& a : helper) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  int out[2];
  if (pipe(out) != 0) std::exit(1);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The helper's standard output becomes the pipe, while the measured program's output still goes
  // to /dev/null through Spawn.
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  pid_t pid;
  if (posix_spawn(&pid, args[0], &actions, nullptr, args.data(), envp.data()) != 0) std::exit(1);
  posix_spawn_file_actions_destroy(&actions);
  // The parent must drop its own write end, or the read loop below would never see the end of the
  // pipe and would hang.
  close(out[1]);
  std::string text;
  char buf[256];
  for (ssize_t n; (n = read(out[0], buf, sizeof buf)) > 0;) text.append(buf, n);
  close(out[0]);
  // Reaps the helper; the program's own exit code comes in the text, not from here.
  waitpid(pid, nullptr, 0);
  Sample s;
  // With no text to parse, s keeps its defaults and so reports status -1.
  std::sscanf(text.c_str(), "%lf %ld %d", &s.seconds, &s.max_rss_kb, &s.status);
  return s;
}

// Keeps the lowest time, as the run least disturbed by other load, but the highest memory: 0.30 s
// with 100 KB and 0.25 s with 120 KB give 0.25 s and 120 KB. The status is that of the last run.
Sample Best(int runs, const std::vector<std::string>& argv, const std::vector<std::string>& env,
            const std::string& stdin_file = {}) {
  Sample best;
  for (int i = 0; i < runs; ++i) {
    Sample s = Measure(argv, env, stdin_file);
    if (i == 0 || s.seconds < best.seconds) best.seconds = s.seconds;
    best.max_rss_kb = std::max(best.max_rss_kb, s.max_rss_kb);
    best.status = s.status;
  }
  return best;
}

// 100,000 CPER records over 8 GPUs, padded to about 500 bytes each.
std::string InbandBody(int records) {
  std::string body = R"({"ApiStatus":0,"CPER":[)";
  const int gpus = 8;
  std::string pad(330, 'x');
  for (int g = 0; g < gpus; ++g) {
    if (g) body += ',';
    body += R"({"GPU":"AAECAwQFBgcICQoLDA0ODw==","CPEREntry":[)";
    // Deals the record numbers out in turn: GPU 0 gets 0, 8, 16 and so on, GPU 1 gets 1, 9, 17.
    // Each number below records appears once, so the total is exact even when it does not divide
    // by 8.
    for (int i = g; i < records; i += gpus) {
      if (i != g) body += ',';
      // The last ZFId is 2^64 - 1, the largest unsigned 64-bit value, so a reader has to handle
      // the full range.
      body += R"({"RecordId":"rec-)" + std::to_string(i) +
              R"(","Severity":)" + std::to_string(1 + i % 3) +
              R"(,"Revision":256,"Timestamp":"2025-03-04 10:11:12","CreatorId":"creator-)" + pad +
              R"(","NotificationType":2,"ZFId":[)" + std::to_string(i % 50) + "," +
              std::to_string(1000000 + i) + ",18446744073709551615]}";
    }
    body += "]}";
  }
  return body + "]}";
}

// Only the index and the package power differ between GPUs. For 64 GPUs the power runs from 300 to
// 363, below the 1000 that main passes with -t.
std::string GpuBody(int gpus) {
  std::string body = R"({"ApiStatus":0,"Response":[)";
  for (int g = 0; g < gpus; ++g) {
    if (g) body += ',';
    body += R"({"Spec":{"Id":"AAECAwQFBgcICQoLDA0ODw==","AdminState":1},)"
            R"("Status":{"Index":)" + std::to_string(g) +
            R"(,"SerialNum":"SN123","ClockStatus":[{"Type":1,"Frequency":1900},{"Type":2,"Frequency":1300}],)"
            R"("PCIeStatus":{"Speed":32,"MaxSpeed":32,"Bandwidth":64000},"VRAMStatus":{"Size":196608}},)"
            R"("Stats":{"PackagePower":)" + std::to_string(300 + g) +
            R"(,"AvgPackagePower":290,"Temperature":{"EdgeTemperature":45.5,"JunctionTemperature":60,)"
            R"("HBMTemperature":[50,51,52,53,54,55,56,57]},"Usage":{"GFXActivity":97,"VCNActivity":[1,2,3,4]},)"
            R"("EnergyConsumed":123456789.5,"TotalCorrectableErrors":3,"VRAMUsage":{"UsedVRAM":1024},)"
            R"("ZLKLinkStats":[{"DataRead":1,"DataWrite":2},{"DataRead":3,"DataWrite":4}]}})";
  }
  return body + "]}";
}

void Report(const char* what, const Sample& s) {
  std::printf("%-44s %8.3f s  %8.1f MB peak  exit %d\n", what, s.seconds, s.max_rss_kb / 1024.0,
              s.status);
}

}  // namespace

int main(int argc, char** argv) {
  // Checked before anything else, so that the helper never builds the large bodies and stays
  // small.
  if (argc >= 4 && std::string(argv[1]) == "--measure") return Child(argc, argv);
  // Resolved to a full path, so starting the helper does not depend on how argv[0] was written.
  g_self = fs::canonical("/proc/self/exe").string();
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s <vitalprobe> [runs]\n", argv[0]);
    return 2;
  }
  std::string vitalprobe = argv[1];
  int runs = argc > 2 ? std::atoi(argv[2]) : 3;

  // The process id in the name keeps benches running at the same time apart.
  fs::path dir = fs::temp_directory_path() / ("vitalprobe_bench_" + std::to_string(getpid()));
  fs::create_directories(dir);
  std::string inband = InbandBody(100000);
  std::string gpus = GpuBody(64);
  fs::path body_file = dir / "inband.json";
  // The temporary stream is closed at the end of this statement, so the file is written out before
  // jq opens it.
  std::ofstream(body_file, std::ios::binary) << inband;

  std::string error;
  auto exporter = fake::FakeExporter::Start({}, &error);
  if (!exporter) {
    std::fprintf(stderr, "fake exporter: %s\n", error.c_str());
    return 1;
  }
  // The same string that went into the file, so both programs read identical bytes.
  exporter->Script("/inbandraserrors", {.body = inband});
  exporter->Script("/gpumetrics", {.body = gpus});
  std::string address = exporter->Address();

  // This is the whole environment of the measured programs; nothing is inherited. The home, log
  // and temporary paths lie under dir, so removing it at the end takes them along.
  std::vector<std::string> env = {"HOME=" + dir.string(), "LOGDIR=" + (dir / "log").string(),
                                  "TMPDIR=" + dir.string(), "NODE_NAME=bench"};
  std::printf("in-band answer: %.1f MB, 100000 records; GPU answer: %.1f KB, 64 GPUs\n",
              inband.size() / 1e6, gpus.size() / 1e3);

  // The threshold lies above the 100,000 records served, so the query is expected to exit with 0,
  // which the last line of main checks.
  Sample ras = Best(runs, {vitalprobe, "query", "inband-ras-errors", "--address", address, "-t",
                           "1000000"},
                    env);
  // jq gets the body on standard input, so its time contains no HTTP transfer, while vitalprobe's
  // does.
  Sample jq = Best(runs, {"/usr/bin/jq", "[.CPER[].CPEREntry[]] | length"}, env,
                   body_file.string());
  Sample counter = Best(runs, {vitalprobe, "query", "counter-metric", "--address", address, "-m",
                               "GPU_PACKAGE_POWER", "-t", "1000"},
                        env);
  // Every record counted: 100000 crosses 99999 and not 100000.
  std::vector<std::string> count = {vitalprobe, "query", "inband-ras-errors", "--address", address,
                                    "-t"};
  // The threshold is the last argument, so the second check only has to replace back().
  count.push_back("99999");
  // One run is enough here, because only the exit code matters.
  int over = Measure(count, env, {}).status;
  count.back() = "100000";
  int at = Measure(count, env, {}).status;
  std::printf("count check: threshold 99999 -> exit %d (want 1), 100000 -> exit %d (want 0)\n",
              over, at);
  Report("vitalprobe query inband-ras-errors (50 MB)", ras);
  Report("jq '[.CPER[].CPEREntry[]] | length'", jq);
  Report("vitalprobe query counter-metric (64 GPUs)", counter);
  std::printf("time ratio vitalprobe/jq: %.2f (goal <= 2)\n", ras.seconds / jq.seconds);
  // max_rss_kb is in KiB, hence the 1024 to compare it with the body's size in bytes.
  std::printf("peak memory / body size: %.2f (goal < 4)\n",
              ras.max_rss_kb * 1024.0 / static_cast<double>(inband.size()));

  exporter.reset();
  fs::remove_all(dir);
  // The exit code reflects the two queries and the count check; the time and memory goals are only
  // printed, so missing one does not fail the bench.
  return ras.status == 0 && counter.status == 0 && over == 1 && at == 0 ? 0 : 1;
}
