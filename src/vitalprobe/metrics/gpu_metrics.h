// The exporter's GPU metrics answer ("/gpumetrics", the JSON form of
// GPUGetResponse) turned into the values of one metric.
#pragma once

#include <functional>
#include <source_location>
#include <string_view>
#include <vector>

#include "vitalprobe/metrics/verdict.h"

namespace vitalprobe::metrics {

// The metric's values over every GPU of the answer, in answer order.
// GPU_NODES_TOTAL gives one value, the number of GPUs. An answer that does not
// decode is logged (at the caller's position) and gives no values; ApiStatus
// is not examined.
std::vector<double> ParseGPUMetricsResponse(
    std::string_view body, std::string_view metric,
    std::source_location where = std::source_location::current());

// The same values, each told to `crosses` as it is read and then dropped:
// only their tally is kept, so that memory does not grow with the answer.
ValueTally TallyGPUMetricsResponse(std::string_view body, std::string_view metric,
                                   const std::function<bool(double)>& crosses,
                                   std::source_location where = std::source_location::current());

}  // namespace vitalprobe::metrics
