// The exporter's endpoint paths and the fixed files of discovery. Fixed
// paths are resolved through sys::Env::Path.
#pragma once

#include <string_view>

namespace vitalprobe::discovery {

inline constexpr std::string_view kMetricsPath = "/gpumetrics";
inline constexpr std::string_view kInbandRASErrorsPath = "/inbandraserrors";

inline constexpr std::string_view kExporterConfigFile = "/etc/metrics/config.json";
inline constexpr std::string_view kEndpointCacheFile = "/tmp/exporter_endpoint_cache.txt";

}  // namespace vitalprobe::discovery
