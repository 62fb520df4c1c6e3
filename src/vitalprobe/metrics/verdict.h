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

// Whether a value crosses the threshold of the counter check (as
// CounterValue) and of the gauge check (as floats; NaN on either side never
// crosses).
bool CounterCrosses(double value, int64_t threshold);
bool GaugeCrosses(double value, double threshold);

// What a check keeps of a metric's values: how many there are, and whether
// one crossed its threshold.
struct ValueTally {
  int64_t count = 0;
  bool crossed = false;
  void Add(bool crosses) {
    ++count;
    crossed = crossed || crosses;
  }
};

// The verdict on a metric's values; `metric` is the name as the user wrote it.
// No values: "metric %s not found". A value above the threshold:
// "metric %s crossed threshold". Within: a line only in host-service mode.
Verdict JudgeCounter(std::string_view metric, const std::vector<double>& values,
                     int64_t threshold, bool host_service);
// Values compare as floats; NaN on either side never crosses.
Verdict JudgeGauge(std::string_view metric, const std::vector<double>& values, double threshold,
                   bool host_service);
// The same on the tally of the values, taken with CounterCrosses or
// GaugeCrosses.
Verdict JudgeCounter(std::string_view metric, const ValueTally& values, bool host_service);
Verdict JudgeGauge(std::string_view metric, const ValueTally& values, bool host_service);

// The verdict on a count of in-band RAS error records.
Verdict JudgeRasCount(int64_t count, int64_t threshold, bool host_service);

}  // namespace vitalprobe::metrics
