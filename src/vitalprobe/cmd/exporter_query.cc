/*
 * Turns an endpoint URL and the run's credential files into one HTTP GET, with the body either
 * returned whole or streamed to a reader. Both entry points build their request and transport in
 * the same helper and differ in the body cap and in how the body is delivered. The credential
 * files are looked up anew for each query. A failure is logged by the stage it happened in and
 * then returned as plain text.
 */
#include "vitalprobe/cmd/exporter_query.h"

#include "sys/file.h"
#include "vitalprobe/http/credentials.h"
#include "vitalprobe/log/log.h"

namespace vitalprobe {

Result<http::TlsSettings> getTLSConfig(const AuthInfo& auth) {
  http::TlsSettings tls;
  tls.client = http::ClientCertificateIfPresent(auth.ClientCertPath);
  // Without the root folder the settings are still a success, with tls.roots left at its default.
  // The path names a folder: "/certs" leads to "/certs/ca.crt".
  if (sys::PathExists(auth.ExporterRootCAPath, sys::Links::kFollow)) {
    Result<http::Certificates> roots = http::LoadRoots(auth.ExporterRootCAPath + "/ca.crt");
    if (!roots.ok()) {
      log::Log(log::Level::kInfo, "unable to read metrics endpoint root ca certificate. error:" + roots.error());
      return Result<http::TlsSettings>::Failure(roots.error());
    }
    tls.roots = std::move(*roots);
  }
  return tls;
}

namespace {

// The request and transport of an exporter query.
struct ExporterRequest {
  http::Request request;
  http::Transport transport;
};

// Has no failure result: credentials that cannot be used change the transport or leave out a
// header, and the query is still sent.
ExporterRequest BuildExporterRequest(const std::string& url, const AuthInfo& auth,
                                     const sys::Env& host, std::chrono::milliseconds timeout,
                                     size_t max_body) {
  http::Request request{url, {}, timeout, max_body};
  // The settings succeed or fail as one, so an unreadable "ca.crt" also leaves the client
  // certificate out of the transport.
  Result<http::TlsSettings> tls = getTLSConfig(auth);
  // Without settings the platform's default transport stays: proxies from
  // the environment and the system's roots.
  http::Transport transport =
      tls.ok() ? http::Transport{std::move(*tls), nullptr} : http::Transport::Default(host);
  // Unlike the root CA path, this one is used as it is, with no file name appended.
  if (sys::PathExists(auth.ExporterBearerTokenPath, sys::Links::kFollow)) {
    // An unreadable token file adds no header and is not logged.
    if (Result<std::string> bearer = http::BearerHeaderValue(auth.ExporterBearerTokenPath)) {
      request.headers.emplace_back("Authorization", std::move(*bearer));
    }
  }
  return {std::move(request), std::move(transport)};
}

// There is no default case, so a stage added to http::Stage needs its own case here or its
// failures go unlogged.
void LogFailure(const http::Error& err) {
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
}

}  // namespace

Result<ExporterAnswer> QueryExporterEndpoint(const std::string& url, const AuthInfo& auth,
                                             const sys::Env& host,
                                             std::chrono::milliseconds timeout) {
  ExporterRequest query = BuildExporterRequest(url, auth, host, timeout, http::kMaxBodyBytes);
  Result<http::Response, http::Error> answer = http::Get(query.request, query.transport);
  if (!answer.ok()) {
    LogFailure(answer.error());
    // The caller gets the bare text without the logged prefix, since QueryFailed puts the step's
    // own text before it.
    return Result<ExporterAnswer>::Failure(answer.error().text);
  }
  return ExporterAnswer{answer->status, std::move(answer->body)};
}

// Any HTTP status is a success at this level: a 404 comes back as the value 404, and the caller
// decides what it means.
Result<long> StreamExporterEndpoint(const std::string& url, const AuthInfo& auth,
                                    const sys::Env& host, const http::BodyReader& read,
                                    std::chrono::milliseconds timeout) {
  ExporterRequest query =
      BuildExporterRequest(url, auth, host, timeout, http::kMaxStreamedBodyBytes);
  Result<long, http::Error> status = http::Stream(query.request, query.transport, read);
  if (!status.ok()) {
    LogFailure(status.error());
    return Result<long>::Failure(status.error().text);
  }
  return *status;
}

}  // namespace vitalprobe
