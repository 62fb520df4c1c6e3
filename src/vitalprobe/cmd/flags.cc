/*
 * Registers the flags that several checks share, so that their names and help texts stay the same
 * in each. The strings passed in are bound by address and must outlive the parsing of the command
 * line. Values are only stored: no path or address is checked here.
 */
#include "vitalprobe/cmd/flags.h"

namespace vitalprobe::cmd {
namespace {

// --<peer>-root-ca and --<peer>-bearer-token.
void AddRootCAAndTokenFlags(cli::FlagSet& flags, const std::string& peer, std::string* root_ca,
                            std::string* token) {
  // The peer "exporter" gives --exporter-root-ca and --exporter-bearer-token. The '\0' stands
  // where a one-letter form would go.
  flags.String(peer + "-root-ca", '\0', root_ca, "",
               "Specify " + peer + " root CA certificate mount path(If " + peer +
                   " endpoint has TLS/mTLS enabled) - Optional");
  flags.String(peer + "-bearer-token", '\0', token, "",
               "Specify " + peer + " bearer token mount path(If " + peer +
                   " endpoint has Authorization enabled) - Optional");
}

}  // namespace

void AddMetricFlag(cli::FlagSet& flags, std::string* metric) {
  flags.String(std::string(kMetricFlag), 'm', metric, "", "Specify metric name");
}

void AddAddressFlag(cli::FlagSet& flags, std::string* address) {
  // The empty default is not taken for an address, because EndpointURL asks whether the flag was
  // given before it reads the value.
  flags.String(std::string(kAddressFlag), '\0', address, "",
               "Metrics endpoint address (IP:PORT). If provided, skips service discovery and "
               "queries this address directly - Optional");
}

void AddExporterAuthFlags(cli::FlagSet& flags, AuthInfo* auth) {
  AddRootCAAndTokenFlags(flags, "exporter", &auth->ExporterRootCAPath,
                         &auth->ExporterBearerTokenPath);
  flags.String("client-cert", '\0', &auth->ClientCertPath, "",
               "Specify client certificate mount path(If exporter endpoint has mTLS enabled) - "
               "Optional");
}

void AddPrometheusAuthFlags(cli::FlagSet& flags, AuthInfo* auth) {
  // These land in other members of AuthInfo than the exporter's, so one command can register both
  // sets on the same object, as gauge-metric does.
  AddRootCAAndTokenFlags(flags, "prometheus", &auth->PrometheusRootCAPath,
                         &auth->PrometheusBearerTokenPath);
}

}  // namespace vitalprobe::cmd
