// The HTTP client of vitalprobe: one GET over libcurl, http and https only.
// TLS peers are always verified (TLS 1.2 at least), redirects are never
// followed, the whole exchange is bounded by a time-out and the body by a
// size cap, and header values holding control characters are refused before
// anything is sent.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "sys/env.h"
#include "vitalprobe/http/pem.h"
#include "vitalprobe/result.h"

namespace vitalprobe::http {

inline constexpr std::chrono::milliseconds kExchangeTimeout{30000};
// The cap of a body held whole, and of one read as it arrives.
inline constexpr size_t kMaxBodyBytes = size_t{64} << 20;
inline constexpr size_t kMaxStreamedBodyBytes = size_t{1} << 30;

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
  // The platform's default transport: proxies from this host's environment
  // (HTTP_PROXY, HTTPS_PROXY, NO_PROXY, in either letter case; never for
  // loopback hosts). Every other transport (null) connects directly.
  const sys::Env* proxy_env = nullptr;

  static Transport Default(const sys::Env& host) { return Transport{{}, &host}; }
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

// The body of an answer, read as it arrives.
class BodyStream {
 public:
  virtual ~BodyStream() = default;
  // The next piece of the body, valid until the next call; false at its end
  // and after a transport fault, which the exchange's result then reports.
  virtual bool Next(std::string_view* piece) = 0;
  // The length that the answer announced; -1 when it announced none.
  virtual long long ContentLength() const = 0;
};

// Takes an answer's status and its body. What it leaves unread is received
// and dropped, so a fault anywhere in the body still fails the exchange.
using BodyReader = std::function<void(long status, BodyStream& body)>;

// Sends one GET and hands the answer to `read` once its status line and
// headers are in, then gives its status. Any status is an answer; only
// transport faults fail, and then whatever `read` made of the body is void.
Result<long, Error> Stream(const Request& request, const Transport& transport,
                           const BodyReader& read);

// Sends one GET and keeps the whole body.
Result<Response, Error> Get(const Request& request, const Transport& transport);

// Whether a header value may be sent: no control characters but tab.
bool ValidHeaderValue(std::string_view value);

}  // namespace vitalprobe::http
