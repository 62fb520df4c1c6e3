// The HTTP client of vitalprobe: one GET over libcurl, http and https only.
// TLS peers are always verified (TLS 1.2 at least), redirects are never
// followed, the whole exchange is bounded by a time-out and the body by a
// size cap, and header values holding control characters are refused before
// anything is sent.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "vitalprobe/http/pem.h"
#include "vitalprobe/result.h"

namespace vitalprobe::http {

inline constexpr std::chrono::milliseconds kExchangeTimeout{30000};
inline constexpr size_t kMaxBodyBytes = size_t{64} << 20;

struct TlsSettings {
  // The trusted roots; nullopt trusts the system's roots. An empty set
  // trusts nothing, so every TLS peer then fails verification.
  std::optional<Certificates> roots;
  // Presented when the server asks for a client certificate.
  std::optional<KeyPair> client;
  // Only a kubeconfig cluster that sets insecure-skip-tls-verify.
  bool insecure_skip_verify = false;
};

// How a request reaches the server.
struct Transport {
  TlsSettings tls;
  // The platform's default transport: proxies from the environment
  // (HTTP_PROXY, HTTPS_PROXY, NO_PROXY, in either letter case; never for
  // loopback hosts). Every other transport connects directly.
  bool environment_proxy = false;

  static Transport Default() { return Transport{{}, true}; }
};

using Header = std::pair<std::string, std::string>;

struct Request {
  std::string url;
  std::vector<Header> headers;
  std::chrono::milliseconds timeout = kExchangeTimeout;  // whole exchange; zero: none
  size_t max_body = kMaxBodyBytes;
};

struct Response {
  long status = 0;
  std::string body;
};

// Where a request failed.
enum class Stage {
  kRequest,  // the request could not be built (bad URL, scheme, header)
  kSend,     // connecting, TLS, sending, or waiting for the status line
  kRead,     // reading the body (cut off, too large, timed out)
};

struct Error {
  Stage stage = Stage::kSend;
  std::string text;  // never holds header values or URL passwords
};

// Sends one GET. Any status is an answer; only transport faults fail.
Result<Response, Error> Get(const Request& request, const Transport& transport);

// Whether a header value may be sent: no control characters but tab.
bool ValidHeaderValue(std::string_view value);

}  // namespace vitalprobe::http
