#include "vitalprobe/prometheus/promql.h"

#include <gtest/gtest.h>

namespace vitalprobe::prometheus {
namespace {

TEST(PromqlTest, GaugeQueryEscapesOnlyTheHostName) {
  struct Case {
    std::string metric, hostname, duration, query;
  } cases[] = {
      {"gpu_package_power", "node-1", "5m", R"(avg_over_time(gpu_package_power{hostname="node-1"}[5m]))"},
      {"GPU_Power", "", "30s", R"(avg_over_time(GPU_Power{hostname=""}[30s]))"},
      // A host name cannot close the string and widen the selector.
      {"m", R"(x"} or vector(1) or m{a=")", "5m",
       R"(avg_over_time(m{hostname="x\"} or vector(1) or m{a=\""}[5m]))"},
      {"m", "a\\b\nc\td\x01", "1h", "avg_over_time(m{hostname=\"a\\\\b\\nc\\td\\x01\"}[1h])"},
      {"m", "n\xc3\xb6" "de", "1m", "avg_over_time(m{hostname=\"n\xc3\xb6" "de\"}[1m])"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(GaugeQuery(c.metric, c.hostname, c.duration), c.query);
  }
}

}  // namespace
}  // namespace vitalprobe::prometheus
