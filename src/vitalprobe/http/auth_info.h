// The certificate and token files of a run's authenticated queries, as the
// check's flags name them.
#pragma once

#include <string>

namespace vitalprobe {

// Paths of certificate and token files; an empty path was not given.
struct AuthInfo {
  std::string ExporterRootCAPath;
  std::string ExporterBearerTokenPath;
  std::string ClientCertPath;
  std::string PrometheusBearerTokenPath;
  std::string PrometheusRootCAPath;
};

}  // namespace vitalprobe
