// The Prometheus instant query of the gauge check: GET
// <endpoint>/api/v1/query with the query and the current time, through a
// stage that adds the Prometheus bearer token.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sys/env.h"
#include "sys/piece_text.h"
#include "vitalprobe/http/auth_info.h"
#include "vitalprobe/http/client.h"
#include "vitalprobe/result.h"

namespace vitalprobe::prometheus {

// An instant query's result.
struct QueryResult {
  std::string type;            // "vector", "scalar", "matrix", "string"
  std::vector<double> values;  // a vector's sample values, in order
  // Default text form: for a vector one line per sample, name{label="value",
  // ...} => value @[seconds.millis]; for the other types "<type>: " and the
  // result's compact JSON text. Held in pieces: it can be a few times the
  // size of the answer.
  sys::PieceText text;

  std::string String() const { return text.Join(); }
};

// --prometheus-endpoint when that flag was given (its value, possibly
// empty), else the host's PROMETHEUS_ENDPOINT; empty means none.
std::string PrometheusEndpoint(const std::optional<std::string>& flag_value,
                               const sys::Env& host);

// The request stage of the Prometheus client: the bearer token of
// PrometheusBearerTokenPath, read for every request.
struct roundTripperWithAuth {
  http::Transport base;
  AuthInfo authInfo;

  // Hands the answer to `read` as it arrives (http::Stream).
  Result<long, http::Error> RoundTrip(http::Request request, const http::BodyReader& read) const;
};

// Fails with "error creating prometheus client: ..." or "query prometheus
// endpoint failed with error: ..."; neither is logged here. No time-out of
// its own; the query's time is the host's clock.
Result<QueryResult> QueryPrometheusEndpoint(const std::string& endpoint, const std::string& query,
                                            const AuthInfo& auth, const sys::Env& host);

// TLS settings of the Prometheus query: roots from PrometheusRootCAPath
// itself, client certificate from ClientCertPath. Fails (logged) only when
// the root file is given and cannot be read.
Result<http::TlsSettings> getPrometheusTLSConfig(const AuthInfo& auth);

// One value per sample of a vector, in order; nothing for other types.
std::vector<double> ParsePromethuesResponse(const QueryResult& result);

// The API's answer to an instant query, read as it arrives without a
// document tree: each call gives the next piece of the body, valid until the
// next call; false at its end.
using AnswerPieces = std::function<bool(std::string_view* piece)>;
Result<QueryResult> DecodeQueryAnswer(long status, const AnswerPieces& body);
// The same over a whole body.
Result<QueryResult> DecodeQueryAnswer(long status, std::string_view body);

// A sample value as Prometheus writes it: decimal and exponent forms within
// the range of a double, NaN, +Inf and -Inf; false for any other text.
bool ParseSampleValue(const std::string& text, double* out);

}  // namespace vitalprobe::prometheus
