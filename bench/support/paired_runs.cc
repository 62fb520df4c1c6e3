/*
 * Runs programs as timed child processes and condenses the samples into medians and ratios.
 * RunInRounds calls RunChild once per program and round and appends in round order, so index i
 * means the same round in every program's list. The ratio and difference functions pair samples by
 * that index, so callers must not reorder the lists. A failed run throws and ends the whole
 * measurement.
 */
#include "support/paired_runs.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <stdexcept>

namespace bench {
namespace {

// Takes a copy, because sorting the caller's list would break the pairing by round. An even count
// averages the middle two: {1, 2, 4, 10} gives 3.
double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

Ratio RatioOf(const std::vector<Sample>& a, const std::vector<Sample>& b,
              const std::function<double(const Sample&)>& of) {
  // Divides round by round before taking the median: {10, 20} against {5, 5} gives 2 and 4, so
  // median 3, low 2, high 4.
  std::vector<double> r;
  for (size_t i = 0; i < a.size() && i < b.size(); ++i) r.push_back(of(a[i]) / of(b[i]));
  if (r.empty()) return {};
  auto [lo, hi] = std::minmax_element(r.begin(), r.end());
  return {Median(r), *lo, *hi};
}

}  // namespace

// The peak memory comes from /usr/bin/time, which forks the program from
// its own small image: a child forked straight from this process would
// count this process's resident pages in its maximum resident set.
Sample RunChild(const std::vector<std::string>& argv) {
  char report[] = "/tmp/bench-rss-XXXXXX";
  int fd = mkstemp(report);
  if (fd < 0) throw std::runtime_error("mkstemp failed");
  // Only the unique name is needed; /usr/bin/time opens the file itself.
  close(fd);
  std::vector<std::string> full = {"/usr/bin/time", "-f", "%M", "-o", report};
  full.insert(full.end(), argv.begin(), argv.end());
  std::vector<char*> args;
  // These pointers borrow the strings in full, which must stay unchanged until the exec.
  for (const std::string& a : full) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  auto start = std::chrono::steady_clock::now();
  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    int null = open("/dev/null", O_WRONLY);
    dup2(null, STDOUT_FILENO);
    execv(args[0], args.data());
    // Reached only if execv fails. _exit avoids flushing stdio buffers copied from the parent, and
    // 127 makes the parent throw.
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  double ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  long rss_kb = 0;
  std::ifstream in(report);
  in >> rss_kb;
  unlink(report);
  // rss_kb is 0 when the report holds no number, so no such sample reaches a ratio as a divisor.
  // The report is already unlinked, so throwing leaves no file behind.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || rss_kb <= 0) {
    throw std::runtime_error(argv[0] + " failed (wait status " + std::to_string(status) + ")");
  }
  return {ms, rss_kb};
}

std::vector<std::vector<Sample>> RunInRounds(const std::vector<Program>& programs, int rounds) {
  for (const Program& p : programs) RunChild(p.argv);  // warm the caches
  std::vector<std::vector<Sample>> samples(programs.size());
  const size_t n = programs.size();
  for (int round = 0; round < rounds; ++round) {
    for (size_t k = 0; k < n; ++k) {
      // Odd rounds go backwards, and each round starts one further on.
      size_t i = (k + static_cast<size_t>(round)) % n;
      // With three programs the rounds run 0 1 2, then 1 0 2, then 2 0 1.
      if (round % 2) i = n - 1 - i;
      samples[i].push_back(RunChild(programs[i].argv));
    }
  }
  return samples;
}

Ratio TimeRatio(const std::vector<Sample>& a, const std::vector<Sample>& b) {
  return RatioOf(a, b, [](const Sample& s) { return s.ms; });
}

Ratio RssRatio(const std::vector<Sample>& a, const std::vector<Sample>& b) {
  return RatioOf(a, b, [](const Sample& s) { return static_cast<double>(s.max_rss_kb); });
}

double MedianMs(const std::vector<Sample>& s) {
  std::vector<double> v;
  for (const Sample& x : s) v.push_back(x.ms);
  return Median(v);
}

double MedianRssMiB(const std::vector<Sample>& s) {
  std::vector<double> v;
  for (const Sample& x : s) v.push_back(x.max_rss_kb / 1024.0);
  return Median(v);
}

double MedianRssDiffMiB(const std::vector<Sample>& a, const std::vector<Sample>& b) {
  std::vector<double> v;
  for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
    // Subtracts within a round first: {3072, 4096} against {1024, 1024} KiB gives 2 and 3, so 2.5
    // MiB.
    v.push_back((a[i].max_rss_kb - b[i].max_rss_kb) / 1024.0);
  }
  return Median(v);
}

const char* Verdict(bool met) { return met ? "met" : "NOT met"; }

}  // namespace bench
