// Flags shared by the check commands, each bound to a member of the check's
// options.
#pragma once

#include <string>
#include <string_view>

#include "cli/flag.h"
#include "vitalprobe/http/auth_info.h"

namespace vitalprobe::cmd {

inline constexpr std::string_view kMetricFlag = "metric";
inline constexpr std::string_view kThresholdFlag = "threshold";
inline constexpr std::string_view kAddressFlag = "address";

// --metric/-m.
void AddMetricFlag(cli::FlagSet& flags, std::string* metric);
// --address, used instead of discovery.
void AddAddressFlag(cli::FlagSet& flags, std::string* address);
// --exporter-root-ca, --exporter-bearer-token and --client-cert.
void AddExporterAuthFlags(cli::FlagSet& flags, AuthInfo* auth);
// --prometheus-root-ca and --prometheus-bearer-token.
void AddPrometheusAuthFlags(cli::FlagSet& flags, AuthInfo* auth);

}  // namespace vitalprobe::cmd
