/*
 * Turns values, or a count, and a threshold into an exit status and the line to print. The judges
 * share one order: no values fails, the first value above the threshold crosses, and the rest is
 * within, silent unless in host-service mode. Equal to the threshold is within.
 */
#include "vitalprobe/metrics/verdict.h"

#include <cmath>
#include <limits>

namespace vitalprobe::metrics {
namespace {

std::string MetricLine(std::string_view metric, std::string_view what) {
  std::string line = "metric ";
  line += metric;
  line += what;
  return line;
}

Verdict NotFound(std::string_view metric) {
  return {kFailed, MetricLine(metric, " not found")};
}

Verdict Crossed(std::string_view metric) {
  return {kCrossed, MetricLine(metric, " crossed threshold")};
}

}  // namespace

Verdict Failed(std::string line) { return {kFailed, std::move(line)}; }

int64_t CounterValue(double value) {
  constexpr double kTwo63 = 9223372036854775808.0;
  // 2^63 is exact as a double while the largest int64_t is not, hence the half-open range. Casting
  // a value outside it is undefined behaviour.
  if (std::isnan(value) || value >= kTwo63 || value < -kTwo63) {
    return std::numeric_limits<int64_t>::min();
  }
  return static_cast<int64_t>(value);  // truncates toward zero
}

Verdict JudgeCounter(std::string_view metric, const std::vector<double>& values,
                     int64_t threshold, bool host_service) {
  if (values.empty()) return NotFound(metric);
  for (double v : values) {
    // The fraction goes before the comparison: with threshold 5, 5.9 is within and 6.0 crosses.
    if (CounterValue(v) > threshold) return Crossed(metric);
  }
  if (!host_service) return {};
  // This line carries its own line end; the gauge's does not.
  return {kWithin, MetricLine(metric, " is within threshold\n")};
}

Verdict JudgeGauge(std::string_view metric, const std::vector<double>& values, double threshold,
                   bool host_service) {
  if (values.empty()) return NotFound(metric);
  for (double v : values) {
    if (v > threshold) return Crossed(metric);
  }
  if (!host_service) return {};
  return {kWithin, MetricLine(metric, " is within threshold")};
}

Verdict JudgeRasCount(int64_t count, int64_t threshold, bool host_service) {
  std::string count_text = std::to_string(count);
  std::string threshold_text = std::to_string(threshold);
  if (count > threshold) {
    return {kCrossed, "error count " + count_text + " crossed threshold " + threshold_text};
  }
  if (!host_service) return {};
  return {kWithin,
          "inband ras error count=" + count_text + " is within threshold " + threshold_text};
}

}  // namespace vitalprobe::metrics
