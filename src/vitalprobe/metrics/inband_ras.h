// The exporter's in-band RAS error answer ("/inbandraserrors", the JSON form
// of GPUCPERGetResponse) and the counting of its CPER records.
#pragma once

#include <cstdint>
#include <optional>
#include <source_location>
#include <string_view>

#include "gpu.pb.h"

namespace vitalprobe::metrics {

// The decoded answer; nothing when it does not decode or its ApiStatus is not
// zero (both logged at the caller's position). Such an answer must not be
// judged as zero errors.
std::optional<zelgpu::GPUCPERGetResponse> ParseInbandRasErrorsResponse(
    std::string_view body, std::source_location where = std::source_location::current());

// The CPER records of every GPU entry; with a non-zero `zfid` only those
// whose ZFId list holds it (once, however often it occurs).
int64_t CountRasRecords(const zelgpu::GPUCPERGetResponse& response, uint64_t zfid);

}  // namespace vitalprobe::metrics
