/*
 * Sends one GET to an exporter URL with whatever credentials the given paths lead to. A client
 * certificate, root set or token that cannot be loaded does not stop the query; only a failed
 * exchange makes it fail.
 */
#include "vitalprobe/http/exporter_query.h"

#include "vitalprobe/http/credentials.h"
#include "vitalprobe/log/log.h"

namespace vitalprobe {

Result<http::TlsSettings> getTLSConfig(const AuthInfo& auth) {
  http::TlsSettings tls;
  // A client certificate that cannot be loaded leaves this empty and the settings usable;
  // unreadable roots, below, fail them as a whole.
  tls.client = http::ClientCertificateIfPresent(auth.ClientCertPath);
  if (http::PathExists(auth.ExporterRootCAPath)) {
    Result<http::Certificates> roots = http::LoadRoots(auth.ExporterRootCAPath + "/ca.crt");
    if (!roots.ok()) {
      log::Log(log::Level::kInfo, "unable to read metrics endpoint root ca certificate. error:" + roots.error());
      return Result<http::TlsSettings>::Failure(roots.error());
    }
    // Left unset when the path does not exist, which means the system's roots.
    tls.roots = std::move(*roots);
  }
  return tls;
}

Result<ExporterAnswer> QueryExporterEndpoint(const std::string& url, const AuthInfo& auth,
                                             std::chrono::milliseconds timeout) {
  http::Request request{url, {}, timeout};
  Result<http::TlsSettings> tls = getTLSConfig(auth);
  // Without settings the platform's default transport stays: proxies from
  // the environment and the system's roots.
  http::Transport transport =
      tls.ok() ? http::Transport{std::move(*tls), false} : http::Transport::Default();
  if (http::PathExists(auth.ExporterBearerTokenPath)) {
    // An unreadable token file adds no header and is not logged.
    if (Result<std::string> bearer = http::BearerHeaderValue(auth.ExporterBearerTokenPath)) {
      request.headers.emplace_back("Authorization", std::move(*bearer));
    }
  }

  Result<http::Response, http::Error> answer = http::Get(request, transport);
  if (!answer.ok()) {
    const http::Error& err = answer.error();
    // The stage chooses only the log line; the returned text is the same for all three.
    switch (err.stage) {
      case http::Stage::kRequest:
        log::Log(log::Level::kInfo, "unable to create new http request. error:" + err.text);
        break;
      case http::Stage::kSend:
        log::Log(log::Level::kInfo, "unable to query metrics endpoint. error:" + err.text);
        break;
      case http::Stage::kRead:
        log::Log(log::Level::kInfo, "unable to read metrics endpoint response. error:" + err.text);
        break;
    }
    return Result<ExporterAnswer>::Failure(err.text);
  }
  // Any status arrives here, a 404 too, so the caller has to look at it.
  return ExporterAnswer{answer->status, std::move(answer->body)};
}

}  // namespace vitalprobe
