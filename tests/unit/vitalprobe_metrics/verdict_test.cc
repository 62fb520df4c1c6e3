// Threshold rules and the lines of each verdict.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "support/case_name.h"
#include "vitalprobe/metrics/verdict.h"

namespace vitalprobe::metrics {
namespace {

// kMin is also what CounterValue gives for a value that int64_t cannot hold. A verdict needs a
// value above the threshold, so such a value crosses none, not even a threshold of kMin.
constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
constexpr int64_t kMax = std::numeric_limits<int64_t>::max();

TEST(CounterValue, DropsTheFractionAndMapsTheRestToTheSmallest) {
  // 9007199254740993 is 2^53 + 1, which no double holds, so the literal is already 2^53 before the
  // call. Doubles just below 2^63 lie 1024 apart, which makes 9223372036854774784 the last one
  // that fits; -2^63 fits too and is kMin itself.
  struct {
    double in;
    int64_t want;
  } cases[] = {
      {10.9, 10},
      {-10.9, -10},
      {0, 0},
      {9007199254740993.0, 9007199254740992},
      {9223372036854774784.0, 9223372036854774784},  // largest double below 2^63
      {9223372036854775808.0, kMin},                 // 2^63
      {18446744073709551615.0, kMin},
      {-9223372036854775808.0, kMin},
      {-1e300, kMin},
      {std::nan(""), kMin},
      {std::numeric_limits<double>::infinity(), kMin},
  };
  for (const auto& c : cases) EXPECT_EQ(CounterValue(c.in), c.want) << c.in;
}

struct JudgeCase {
  const char* what;
  // Worked out while the parameters are built, before any test body runs, so the test itself only
  // compares.
  Verdict got;
  int status;
  const char* line;
};

class Judge : public testing::TestWithParam<JudgeCase> {};

TEST_P(Judge, LineAndStatus) {
  const JudgeCase& c = GetParam();
  EXPECT_EQ(c.got.status, c.status) << c.what;
  EXPECT_EQ(c.got.line, c.line) << c.what;
}

// NaN compares false with every number, so it crosses nothing as a value and is crossed by nothing
// as a threshold.
const double kNaN = std::nan("");

// Status 0 is within, 1 crossed and 2 without values. The last argument picks the host-service
// form, which has a line when within, where the other has none; of these lines only the counter's
// ends in a newline. 10.9 against 10 shows how the kinds differ: a counter drops the fraction and
// stays within, a gauge crosses.
INSTANTIATE_TEST_SUITE_P(
    Verdicts, Judge,
    testing::Values(
        JudgeCase{"counter: second value crosses", JudgeCounter("pw", {300, 450}, 400, false), 1,
                  "metric pw crossed threshold"},
        JudgeCase{"counter: fraction dropped", JudgeCounter("m", {10.9}, 10, true), 0,
                  "metric m is within threshold\n"},
        JudgeCase{"counter: equal is within", JudgeCounter("m", {10}, 10, false), 0, ""},
        JudgeCase{"counter: huge value never crosses", JudgeCounter("m", {1.8e19}, kMin, false),
                  0, ""},
        JudgeCase{"counter: negative threshold", JudgeCounter("m", {0}, -1, false), 1,
                  "metric m crossed threshold"},
        JudgeCase{"counter: largest threshold", JudgeCounter("m", {9.3e18}, kMax, false), 0, ""},
        JudgeCase{"counter: no values", JudgeCounter("gpu_x", {}, 0, true), 2,
                  "metric gpu_x not found"},
        JudgeCase{"counter: empty name", JudgeCounter("", {}, 0, false), 2, "metric  not found"},
        JudgeCase{"gauge: fraction crosses", JudgeGauge("g", {10.9}, 10, false), 1,
                  "metric g crossed threshold"},
        JudgeCase{"gauge: within, host service", JudgeGauge("g", {1, 2}, 2, true), 0,
                  "metric g is within threshold"},
        JudgeCase{"gauge: NaN value never crosses", JudgeGauge("g", {kNaN}, 0, false), 0, ""},
        JudgeCase{"gauge: NaN threshold never crossed", JudgeGauge("g", {1e9}, kNaN, false), 0,
                  ""},
        JudgeCase{"gauge: infinite threshold", JudgeGauge("g", {1e308}, INFINITY, false), 0, ""},
        JudgeCase{"gauge: no values", JudgeGauge("g", {}, 0, false), 2, "metric g not found"},
        JudgeCase{"ras: crossed", JudgeRasCount(5, 4, false), 1, "error count 5 crossed threshold 4"},
        JudgeCase{"ras: equal is within", JudgeRasCount(5, 5, true), 0,
                  "inband ras error count=5 is within threshold 5"},
        JudgeCase{"ras: within, Kubernetes", JudgeRasCount(0, 0, false), 0, ""},
        JudgeCase{"ras: negative threshold", JudgeRasCount(0, -1, false), 1,
                  "error count 0 crossed threshold -1"}),
    support::NameFromWhat());

}  // namespace
}  // namespace vitalprobe::metrics
