// The exporter query: one GET of an endpoint URL with the run's TLS files
// and bearer token, bounded by the 30-second time-out.
#pragma once

#include <chrono>
#include <string>

#include "sys/env.h"
#include "vitalprobe/http/auth_info.h"
#include "vitalprobe/http/client.h"
#include "vitalprobe/result.h"

namespace vitalprobe {

// The exporter's answer: any status, with its whole body.
struct ExporterAnswer {
  long status = 0;
  std::string body;
};

// Logs its own failures ("unable to create new http request. error:...",
// "unable to query metrics endpoint. error:...", "unable to read metrics
// endpoint response. error:...") and returns the same error text. Without
// usable TLS settings the query takes the default transport on `host`.
Result<ExporterAnswer> QueryExporterEndpoint(
    const std::string& url, const AuthInfo& auth, const sys::Env& host,
    std::chrono::milliseconds timeout = http::kExchangeTimeout);

// The same query with the body handed to `read` as it arrives, under the
// cap of a streamed body; gives the answer's status. Logs as above.
Result<long> StreamExporterEndpoint(const std::string& url, const AuthInfo& auth,
                                    const sys::Env& host, const http::BodyReader& read,
                                    std::chrono::milliseconds timeout = http::kExchangeTimeout);

// The TLS settings of the exporter query: roots from ExporterRootCAPath's
// "ca.crt", client certificate from ClientCertPath. Fails (logged) only when
// the root folder is given and its "ca.crt" cannot be read.
Result<http::TlsSettings> getTLSConfig(const AuthInfo& auth);

}  // namespace vitalprobe
