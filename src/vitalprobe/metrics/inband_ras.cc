#include "vitalprobe/metrics/inband_ras.h"

#include <algorithm>
#include <string>

#include "vitalprobe/log/log.h"
#include "wire/json_reader.h"

namespace vitalprobe::metrics {

std::optional<zelgpu::GPUCPERGetResponse> ParseInbandRasErrorsResponse(std::string_view body,
                                                                       std::source_location where) {
  zelgpu::GPUCPERGetResponse response;
  std::string error;
  if (!wire::ReadJson(body, &response, &error)) {
    log::Log(log::Level::kInfo, "unable to parse inband RAS errors response. error:" + error, {},
             where);
    return std::nullopt;
  }
  if (response.apistatus() != 0) {
    log::Log(log::Level::kInfo,
             "inband ras errors response has non-zero api status: " +
                 std::to_string(static_cast<int>(response.apistatus())),
             {}, where);
    return std::nullopt;
  }
  return response;
}

int64_t CountRasRecords(const zelgpu::GPUCPERGetResponse& response, uint64_t zfid) {
  int64_t count = 0;
  for (const zelgpu::GPUCPEREntry& gpu : response.cper()) {
    if (zfid == 0) {
      count += gpu.cperentry_size();
      continue;
    }
    for (const zelgpu::CPEREntry& record : gpu.cperentry()) {
      const auto& ids = record.zfid();
      if (std::find(ids.begin(), ids.end(), zfid) != ids.end()) ++count;
    }
  }
  return count;
}

}  // namespace vitalprobe::metrics
