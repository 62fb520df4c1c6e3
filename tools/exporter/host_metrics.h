// What the simulated metrics exporter serves: the simulated host's GPUs as
// the exporter's JSON form of GPUGetResponse, its in-band RAS records as the
// JSON form of GPUCPERGetResponse, and Prometheus text. Values move with
// time; an unhealthy GPU runs over its power cap and hot, and carries fatal
// in-band RAS records.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "gpu.pb.h"

namespace sim {

class HostMetrics {
 public:
  // `unhealthy`: the index of the unhealthy GPU, if any.
  HostMetrics(int gpus, std::optional<int> unhealthy, std::string hostname);

  // The GPUs as they are `tick` seconds after start.
  zelgpu::GPUGetResponse GPUs(int64_t tick) const;
  // The in-band RAS records, of one severity when `severity` names one
  // (CPER_SEVERITY_...). False for any other text.
  bool RasRecords(const std::string* severity, zelgpu::GPUCPERGetResponse* out) const;
  // The Prometheus text page.
  std::string PrometheusText(int64_t tick) const;

 private:
  const int gpus_;
  const std::optional<int> unhealthy_;
  const std::string hostname_;
  const zelgpu::GPUCPERGetResponse ras_records_;  // of every severity
};

}  // namespace sim
