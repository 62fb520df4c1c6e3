// Flags shared by the check commands, and typed reads of any flag's value.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "cli/command.h"

namespace vitalprobe::cmd {

inline constexpr std::string_view kMetricFlag = "metric";
inline constexpr std::string_view kThresholdFlag = "threshold";
inline constexpr std::string_view kAddressFlag = "address";

// --metric/-m.
void AddMetricFlag(cli::FlagSet& flags);
// --address, used instead of discovery.
void AddAddressFlag(cli::FlagSet& flags);
// --exporter-root-ca, --exporter-bearer-token and --client-cert.
void AddExporterAuthFlags(cli::FlagSet& flags);
// --prometheus-root-ca and --prometheus-bearer-token.
void AddPrometheusAuthFlags(cli::FlagSet& flags);

// The value of a flag that `cmd` has, given or not.
std::string StringFlag(const cli::Command& cmd, std::string_view name);
int64_t Int64Flag(const cli::Command& cmd, std::string_view name);
uint64_t Uint64Flag(const cli::Command& cmd, std::string_view name);
double Float64Flag(const cli::Command& cmd, std::string_view name);

}  // namespace vitalprobe::cmd
