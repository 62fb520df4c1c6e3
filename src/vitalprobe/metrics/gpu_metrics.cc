#include "vitalprobe/metrics/gpu_metrics.h"

#include <string>

#include "gpu.pb.h"
#include "vitalprobe/log/log.h"
#include "vitalprobe/metrics/metric_table.h"
#include "wire/json_reader.h"

namespace vitalprobe::metrics {

std::vector<double> ParseGPUMetricsResponse(std::string_view body, std::string_view metric,
                                            std::source_location where) {
  zelgpu::GPUGetResponse response;
  wire::ListPresence lists;
  std::string error;
  if (!wire::ReadJson(body, &response, &error, &lists)) {
    log::Log(log::Level::kInfo, "unable to parse metrics response. error:" + error, {}, where);
    return {};
  }
  if (IsNodeCountMetric(metric)) {
    return {static_cast<double>(response.response_size())};
  }
  std::vector<double> values;
  for (const zelgpu::GPU& gpu : response.response()) {
    std::vector<double> some = FetchMetricFromGPU(gpu, metric, lists);
    values.insert(values.end(), some.begin(), some.end());
  }
  return values;
}

}  // namespace vitalprobe::metrics
