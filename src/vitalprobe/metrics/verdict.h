// The outcome of a check: the one line it prints (possibly none) and the exit
// status. 0 within the threshold, 1 crossed, 2 the check could not run.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vitalprobe::metrics {

inline constexpr int kWithin = 0;
inline constexpr int kCrossed = 1;
inline constexpr int kFailed = 2;

struct Verdict {
  int status = kWithin;
  std::string line;  // printed exactly as it stands, line end included if any
};

// A check that cannot run: `line` is printed without a line end.
Verdict Failed(std::string line);

// Counter values compare as signed 64-bit integers: the fraction is dropped;
// NaN and values outside that range become the smallest one.
int64_t CounterValue(double value);

// The verdict on a metric's values; `metric` is the name as the user wrote it.
// No values: "metric %s not found". The first value above the threshold:
// "metric %s crossed threshold". Within: a line only in host-service mode.
Verdict JudgeCounter(std::string_view metric, const std::vector<double>& values,
                     int64_t threshold, bool host_service);
// Values compare as floats; NaN on either side never crosses.
Verdict JudgeGauge(std::string_view metric, const std::vector<double>& values, double threshold,
                   bool host_service);

// The verdict on a count of in-band RAS error records.
Verdict JudgeRasCount(int64_t count, int64_t threshold, bool host_service);

}  // namespace vitalprobe::metrics
