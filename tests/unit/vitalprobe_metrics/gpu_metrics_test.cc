// The metric values of an answer as the checks take them: each element of
// the metric's list as it is read, the values of a GPU once it is whole; a
// list or record given again, or made null, replaces what came before.
#include "vitalprobe/metrics/gpu_metrics.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace vitalprobe::metrics {
namespace {

using Values = std::vector<double>;

TEST(GpuMetrics, ValuesAsTheyAreRead) {
  const struct {
    const char* metric;
    std::string body;
    Values want;
  } cases[] = {
      {"GPU_CLOCK",
       R"({"Response":[{"Status":{"ClockStatus":[{"Frequency":5},{"Frequency":7}]},"Stats":{}}]})",
       {5, 7}},
      {"GPU_CLOCK", R"({"Response":[{"Status":{"ClockStatus":[{"Frequency":5}]}}]})", {}},
      {"GPU_CLOCK",
       R"({"Response":[{"Stats":{},"Status":{"ClockStatus":[{"Frequency":5}],)"
       R"("clockstatus":[{"Frequency":9},null]}}]})",
       {9, 0}},
      {"GPU_CLOCK",
       R"({"Response":[{"Status":{"ClockStatus":[{"Frequency":5}]},"Status":null,"Stats":{}}]})",
       {0}},
      {"GPU_CLOCK",
       R"({"Response":[{"Stats":{},"Status":{"ClockStatus":[{"Frequency":5}]},)"
       R"("Status":{"PCIeStatus":{}}}]})",
       {5}},
      {"GPU_CLOCK",
       R"({"Response":[{"Stats":{},"Status":{"ClockStatus":[{"Frequency":5}],"ClockStatus":null}}]})",
       {0}},
      {"GPU_HBM_TEMPERATURE",
       R"({"Response":[{"Stats":{"Temperature":{"HBMTemperature":[5,6]}},"Stats":null}]})", {}},
      {"GPU_HBM_TEMPERATURE",
       R"({"Response":[{"Stats":{"Temperature":{"HBMTemperature":[5,6]},"Temperature":null}}]})",
       {0}},
      {"GPU_HBM_TEMPERATURE",
       R"({"Response":[{"Stats":{"Temperature":{"HBMTemperature":[1,null,3]}}},)"
       R"({"Stats":{"Temperature":{}}},{"Stats":{"Temperature":{"HBMTemperature":[8]}}}]})",
       {1, 0, 3, 8}},
      {"GPU_ZLK_LINK_RX",
       R"({"Response":[{"Stats":{"ZLKLinkStats":[{"DataRead":4},{"DataRead":2}]}},{"Stats":{}}]})",
       {4, 2, 0}},
      {"GPU_PACKAGE_POWER",
       R"({"Response":[{"Stats":{"PackagePower":5}}],"Response":[{"Stats":{"PackagePower":7}},null]})",
       {7}},
      {"GPU_NODES_TOTAL", R"({"Response":[{},{}],"Response":[null,{},{}]})", {3}},
      {"GPU_CLOCK",
       R"({"Response":[{"Stats":{},"Status":{"ClockStatus":[{"Frequency":5}]}}],"ApiStatus":"x"})",
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    EXPECT_EQ(ParseGPUMetricsResponse(c.body, c.metric), c.want);
    // The tally of the same values, without them.
    for (double threshold : {0.0, 6.0, 100.0}) {
      ValueTally tally =
          TallyGPUMetricsResponse(c.body, c.metric, [=](double v) { return v > threshold; });
      EXPECT_EQ(tally.count, static_cast<int64_t>(c.want.size()));
      EXPECT_EQ(tally.crossed, std::any_of(c.want.begin(), c.want.end(),
                                           [=](double v) { return v > threshold; }));
    }
  }
}

}  // namespace
}  // namespace vitalprobe::metrics
