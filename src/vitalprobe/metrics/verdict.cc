/*
 * Compares metric values with a threshold and turns the outcome into an exit status and a line of
 * text. Values are first reduced to a tally by the counter or the gauge comparison; one shared
 * routine then judges the tally, so both checks follow the same order of cases. RAS counts are
 * judged directly, without a tally.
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
  // 2^63 is exact as a double, while the largest int64_t is not. Hence the upper test excludes the
  // bound and the lower one admits -2^63. Casting a value outside this range would be undefined.
  constexpr double kTwo63 = 9223372036854775808.0;
  if (std::isnan(value) || value >= kTwo63 || value < -kTwo63) {
    return std::numeric_limits<int64_t>::min();
  }
  return static_cast<int64_t>(value);  // truncates toward zero
}

// Truncation comes before the comparison: 5.9 does not cross a threshold of 5 here, but does in
// GaugeCrosses.
bool CounterCrosses(double value, int64_t threshold) { return CounterValue(value) > threshold; }

bool GaugeCrosses(double value, double threshold) { return value > threshold; }

namespace {

// `within` ends the line of a check within its threshold.
Verdict Judge(std::string_view metric, const ValueTally& values, bool host_service,
              std::string_view within) {
  // Must come first, since an empty tally is not crossed and would otherwise pass as within.
  if (values.count == 0) return NotFound(metric);
  if (values.crossed) return Crossed(metric);
  if (!host_service) return {};
  return {kWithin, MetricLine(metric, within)};
}

template <typename Crosses>
ValueTally TallyOf(const std::vector<double>& values, Crosses crosses) {
  ValueTally tally;
  // Goes on after a crossing, because the count covers all values.
  for (double v : values) tally.Add(crosses(v));
  return tally;
}

}  // namespace

Verdict JudgeCounter(std::string_view metric, const ValueTally& values, bool host_service) {
  return Judge(metric, values, host_service, " is within threshold\n");
}

Verdict JudgeGauge(std::string_view metric, const ValueTally& values, bool host_service) {
  return Judge(metric, values, host_service, " is within threshold");
}

Verdict JudgeCounter(std::string_view metric, const std::vector<double>& values,
                     int64_t threshold, bool host_service) {
  return JudgeCounter(
      metric, TallyOf(values, [=](double v) { return CounterCrosses(v, threshold); }),
      host_service);
}

Verdict JudgeGauge(std::string_view metric, const std::vector<double>& values, double threshold,
                   bool host_service) {
  return JudgeGauge(metric,
                    TallyOf(values, [=](double v) { return GaugeCrosses(v, threshold); }),
                    host_service);
}

// A count of 0 is a valid result here, not "not found". With threshold 2, a count of 2 is within
// and 3 crosses.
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
