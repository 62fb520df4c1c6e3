#include "vitalprobe/prometheus/query.h"

#include "sys/env.h"
#include "sys/file.h"
#include "vitalprobe/http/credentials.h"
#include "vitalprobe/http/url.h"
#include "vitalprobe/log/log.h"

namespace vitalprobe::prometheus {

namespace {

// Bounds a Prometheus that never answers. The server ends a query itself
// after its query time-out (two minutes unless configured otherwise), so
// this cuts no query that it would still answer.
constexpr std::chrono::milliseconds kQueryBound{150000};

// <endpoint>/api/v1/query: the endpoint must be an http(s) URL without a
// query or fragment; its path, if any, is kept.
Result<std::string> QueryURL(const std::string& endpoint) {
  if (!endpoint.starts_with("http://") && !endpoint.starts_with("https://")) {
    return Result<std::string>::Failure("the endpoint \"" + http::RedactURL(endpoint) +
                                        "\" is not an http or https URL");
  }
  if (endpoint.find_first_of("?#") != std::string::npos) {
    return Result<std::string>::Failure("the endpoint \"" + http::RedactURL(endpoint) +
                                        "\" carries a query or fragment");
  }
  std::string base = endpoint;
  while (base.ends_with("/")) base.pop_back();
  return base + "/api/v1/query";
}

std::string UnixSeconds(std::chrono::system_clock::time_point t) {
  long long ms = std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
  char buf[32];
  // Padding to three digits keeps the fraction right: 1700000000005 ms is "1700000000.005", not
  // ".5".
  std::snprintf(buf, sizeof buf, "%lld.%03lld", ms / 1000, ms % 1000);
  return buf;
}

}  // namespace

std::string PrometheusEndpoint(const std::optional<std::string>& flag_value,
                               const sys::Env& host) {
  if (flag_value) return *flag_value;
  return host.Getenv("PROMETHEUS_ENDPOINT").value_or("");
}

Result<http::TlsSettings> getPrometheusTLSConfig(const AuthInfo& auth) {
  http::TlsSettings tls;
  if (sys::PathExists(auth.PrometheusRootCAPath, sys::Links::kFollow)) {
    Result<http::Certificates> roots = http::LoadRoots(auth.PrometheusRootCAPath);
    if (!roots.ok()) {
      log::Log(log::Level::kInfo, "unable to read prometheus endpoint root ca certificate. error:" + roots.error());
      return Result<http::TlsSettings>::Failure(roots.error());
    }
    tls.roots = std::move(*roots);
  }
  tls.client = http::ClientCertificateIfPresent(auth.ClientCertPath);
  return tls;
}

Result<long, http::Error> roundTripperWithAuth::RoundTrip(http::Request request,
                                                          const http::BodyReader& read) const {
  const std::string& token_file = authInfo.PrometheusBearerTokenPath;
  if (sys::PathExists(token_file, sys::Links::kFollow)) {
    Result<std::string> bearer = http::BearerHeaderValue(token_file);
    if (bearer.ok()) {
      request.headers.emplace_back("Authorization", std::move(*bearer));
    } else {
      log::Log(log::Level::kInfo, "unable to read prometheus bearer token. error:" + bearer.error());
    }
  }
  return http::Stream(request, base, read);
}

Result<QueryResult> QueryPrometheusEndpoint(const std::string& endpoint, const std::string& query,
                                            const AuthInfo& auth, const sys::Env& host) {
  Result<std::string> url = QueryURL(endpoint);
  if (!url.ok()) return Result<QueryResult>::Failure("error creating prometheus client: " + url.error());

  // Both transports connect directly; a failed TLS set-up keeps a plain one.
  Result<http::TlsSettings> tls = getPrometheusTLSConfig(auth);
  roundTripperWithAuth stage{http::Transport{tls.ok() ? std::move(*tls) : http::TlsSettings{}, nullptr},
                             auth};

  http::Request request;
  request.url = *url + "?query=" + http::QueryEscape(query) +
                "&time=" + http::QueryEscape(UnixSeconds(host.Now()));
  request.timeout = kQueryBound;
  request.headers.emplace_back("Accept", "application/json");

  auto fail = [](const std::string& why) {
    return Result<QueryResult>::Failure("query prometheus endpoint failed with error: " + why);
  };
  // The answer is read as it arrives, never held whole; a transport fault
  // voids what was read of it.
  std::optional<Result<QueryResult>> decoded;
  Result<long, http::Error> status =
      stage.RoundTrip(std::move(request), [&decoded](long code, http::BodyStream& body) {
        decoded = DecodeQueryAnswer(code, [&body](std::string_view* piece) { return body.Next(piece); });
      });
  if (!status.ok()) return fail(status.error().text);
  if (!decoded) decoded = DecodeQueryAnswer(*status, std::string_view());
  if (!decoded->ok()) return fail(decoded->error());
  return std::move(*decoded);
}

}  // namespace vitalprobe::prometheus
