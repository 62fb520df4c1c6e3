/*
 * Registers the flags that several checks share and reads flag values back by name and type. The
 * Add functions decide which names exist on a command, and the typed readers all go through Value,
 * which relies on that registration having happened.
 */
#include "vitalprobe/cmd/flags.h"

#include <stdexcept>

namespace vitalprobe::cmd {
namespace {

// Finds the flag by name and returns a reference to its stored value. An unregistered name throws
// logic_error, so a flag that depends on the mode must be read only where it was added. T goes
// with the registration: --threshold is read as int64_t where Int64 added it and as double where
// Float64 did.
template <class T>
const T& Value(const cli::Command& cmd, std::string_view name) {
  const cli::Flag* flag = cmd.LookupFlag(name);
  if (flag == nullptr) throw std::logic_error(cmd.Path() + " has no flag " + std::string(name));
  return flag->Get<T>();
}

// --<peer>-root-ca and --<peer>-bearer-token.
void AddRootCAAndTokenFlags(cli::FlagSet& flags, const std::string& peer) {
  flags.String(peer + "-root-ca", '\0', nullptr, "",
               "Specify " + peer + " root CA certificate mount path(If " + peer +
                   " endpoint has TLS/mTLS enabled) - Optional");
  flags.String(peer + "-bearer-token", '\0', nullptr, "",
               "Specify " + peer + " bearer token mount path(If " + peer +
                   " endpoint has Authorization enabled) - Optional");
}

}  // namespace

void AddMetricFlag(cli::FlagSet& flags) {
  flags.String(std::string(kMetricFlag), 'm', nullptr, "", "Specify metric name");
}

void AddAddressFlag(cli::FlagSet& flags) {
  // The default is empty, but EndpointURL asks whether the flag was given, so an explicit empty
  // address is still validated.
  flags.String(std::string(kAddressFlag), '\0', nullptr, "",
               "Metrics endpoint address (IP:PORT). If provided, skips service discovery and "
               "queries this address directly - Optional");
}

void AddExporterAuthFlags(cli::FlagSet& flags) {
  AddRootCAAndTokenFlags(flags, "exporter");
  // Only the exporter gets a client certificate flag; Prometheus has just the root CA and the
  // token.
  flags.String("client-cert", '\0', nullptr, "",
               "Specify client certificate mount path(If exporter endpoint has mTLS enabled) - "
               "Optional");
}

void AddPrometheusAuthFlags(cli::FlagSet& flags) { AddRootCAAndTokenFlags(flags, "prometheus"); }

std::string StringFlag(const cli::Command& cmd, std::string_view name) {
  return Value<std::string>(cmd, name);
}
int64_t Int64Flag(const cli::Command& cmd, std::string_view name) {
  return Value<int64_t>(cmd, name);
}
uint64_t Uint64Flag(const cli::Command& cmd, std::string_view name) {
  return Value<uint64_t>(cmd, name);
}
double Float64Flag(const cli::Command& cmd, std::string_view name) {
  return Value<double>(cmd, name);
}

}  // namespace vitalprobe::cmd
