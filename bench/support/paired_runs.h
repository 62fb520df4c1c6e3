// Programs measured as a user runs them, side by side: each run is a child
// process with its standard output sent to /dev/null; its wall time is taken
// around fork and wait, its peak memory is its maximum resident set as
// /usr/bin/time reports it. Programs are run in
// rounds, one run of each per round, in an order that turns every round, so
// that a change in the machine's load hits all of them alike; ratios are
// taken pair by pair within a round.
#pragma once

#include <string>
#include <vector>

namespace bench {

struct Sample {
  double ms = 0;
  long max_rss_kb = 0;
};

struct Program {
  std::string name;
  std::vector<std::string> argv;
};

// One run; throws std::runtime_error when the program does not exit with 0.
Sample RunChild(const std::vector<std::string>& argv);

// samples[p][round] for each program p, after one warm-up run of each.
std::vector<std::vector<Sample>> RunInRounds(const std::vector<Program>& programs, int rounds);

// Median and range of the per-round ratios a[i] / b[i].
struct Ratio {
  double median = 0;
  double low = 0;
  double high = 0;
};
Ratio TimeRatio(const std::vector<Sample>& a, const std::vector<Sample>& b);
Ratio RssRatio(const std::vector<Sample>& a, const std::vector<Sample>& b);

// Medians of one program's samples; the median of the per-round peak
// memory differences a[i] - b[i], in MiB.
double MedianMs(const std::vector<Sample>& s);
double MedianRssMiB(const std::vector<Sample>& s);
double MedianRssDiffMiB(const std::vector<Sample>& a, const std::vector<Sample>& b);

// "met" or "NOT met".
const char* Verdict(bool met);

}  // namespace bench
