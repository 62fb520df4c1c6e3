/*
 * Performs one HTTP GET with libcurl and delivers the body piece by piece while it arrives. Stream
 * checks the URL and headers, sets up an easy handle and wraps it in a Transfer, whose turns are
 * driven by the caller's reader: libcurl's callbacks fill a buffer and Next empties it. After the
 * reader returns, the rest is drained, and only then is the result final and sorted into a stage.
 * Get is Stream with a reader that collects the pieces. The TLS settings reach OpenSSL through a
 * callback that libcurl runs during the transfer, so they are borrowed until it ends.
 */
#include "vitalprobe/http/client.h"

#include <curl/curl.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <mutex>

#include "sys/ascii.h"
#include "sys/env.h"
#include "vitalprobe/http/url.h"

namespace vitalprobe::http {

namespace {

using Easy = std::unique_ptr<CURL, decltype(&curl_easy_cleanup)>;
using HeaderList = std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)>;

// Stream calls this before its other libcurl work; the flag makes one initialisation serve
// concurrent first callers.
void GlobalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// The TLS settings below are applied to the SSL_CTX, which needs curl's
// OpenSSL back end.
bool OpenSslBackend() {
  const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
  return info && info->ssl_version && std::string_view(info->ssl_version).starts_with("OpenSSL");
}

// Refuses blanks, control bytes, non-ASCII bytes and separators: "X-Id" passes, "X Id" and "X:Id"
// do not. A colon let through would move the border between name and value.
bool ValidHeaderName(std::string_view name) {
  if (name.empty()) return false;
  for (unsigned char c : name) {
    if (c <= 0x20 || c >= 0x7f || std::string_view("()<>@,;:\\\"/[]?={}").find(c) !=
                                      std::string_view::npos) {
      return false;
    }
  }
  return true;
}

// One transfer on a multi handle, turned by the reader of its body: each turn
// lets libcurl receive what the socket holds, into `pending_`, which the
// reader then takes whole. The body is never held beyond one turn's worth.
class Transfer : public BodyStream {
 public:
  // libcurl gets `this` as callback data, so the object must stay at its address until the handle
  // is removed.
  Transfer(CURL* easy, size_t max_body)
      : easy_(easy), multi_(curl_multi_init(), curl_multi_cleanup), max_body_(max_body) {
    curl_easy_setopt(easy_, CURLOPT_WRITEFUNCTION, OnBody);
    curl_easy_setopt(easy_, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(easy_, CURLOPT_HEADERFUNCTION, OnHeader);
    curl_easy_setopt(easy_, CURLOPT_HEADERDATA, this);
    // Marked as finished here, the transfer never takes a turn, so a null multi handle is never
    // driven.
    if (!multi_ || curl_multi_add_handle(multi_.get(), easy_) != CURLM_OK) {
      Finish(CURLE_OUT_OF_MEMORY);
    }
  }
  ~Transfer() override {
    // The easy handle must leave the multi handle before either is cleaned up. This body runs
    // before `multi_` is destroyed, and Stream declares its Transfer after the easy handle, so
    // that one goes later still.
    if (multi_) curl_multi_remove_handle(multi_.get(), easy_);
  }

  bool Next(std::string_view* piece) override {
    // Clearing here and swapping below lets the two strings trade buffers, so their capacity is
    // reused. It also ends the life of the previous piece.
    taken_.clear();
    while (pending_.empty() && !done_) Turn();
    // Empty here means the transfer is done; bytes that came with its last turn are handed out
    // first, even if it failed.
    if (pending_.empty()) return false;
    std::swap(taken_, pending_);
    *piece = taken_;
    return true;
  }

  long long ContentLength() const override {
    curl_off_t length = -1;
    curl_easy_getinfo(easy_, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    return length;
  }

  // Turns until the body starts or the exchange ends; true when an answer
  // came (its body may still fail).
  bool Start() {
    while (pending_.empty() && !done_) Turn();
    // Pending bytes count as an answer even when the same turn ended in a fault, which result()
    // then tells. With nothing pending, only a clean end counts.
    return !pending_.empty() || result_ == CURLE_OK;
  }

  // Receives and drops the rest of the body.
  void Drain() {
    while (!done_) {
      pending_.clear();
      Turn();
    }
  }

  // CURLE_OK is also the starting value, so this means something only once the transfer is done.
  CURLcode result() const { return result_; }
  bool too_large() const { return too_large_; }
  // What is wrong with the answer's header block; "" when nothing is, or
  // when the transfer failed for another reason, which then tells.
  std::string_view header_fault() const {
    if (lengths_disagree_) return "the answer has Content-Length headers that disagree";
    if (result_ == CURLE_OK && headers_.seen && !headers_.complete) {
      return "the answer ended inside its header block";
    }
    return "";
  }

 private:
  // The header block of the answer now arriving (a 1xx answer's is followed
  // by another).
  struct HeaderBlock {
    bool seen = false;  // its status line came
    bool complete = false;
    std::optional<std::string> length;  // the Content-Length value
  };

  static size_t OnHeader(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    // Returning anything but n from a callback makes libcurl fail the transfer.
    size_t n = size * count;
    std::string_view line(data, n);
    if (line.starts_with("HTTP/")) {
      // Each status line starts afresh, so a length in a 1xx answer is not compared with the final
      // answer's.
      t->headers_ = {};
      t->headers_.seen = true;
    } else if (t->headers_.complete) {
      return n;  // trailers
    } else if (line == "\r\n" || line == "\n") {
      t->headers_.complete = true;
    } else if (std::optional<std::string> length = ContentLengthOf(line)) {
      // Repeats of the same text are accepted: "5" twice passes, "5" then "6" stops the transfer.
      // The comparison is textual, so "5" and "05" disagree too.
      if (t->headers_.length && *t->headers_.length != *length) {
        t->lengths_disagree_ = true;
        return 0;  // ends the transfer with a write error
      }
      t->headers_.length = std::move(length);
    }
    return n;
  }

  // The value of a Content-Length header line, blanks around it dropped.
  static std::optional<std::string> ContentLengthOf(std::string_view line) {
    constexpr std::string_view kName = "content-length:";
    // Only a line that starts with the name goes on, which keeps the substr below in range.
    // "Content-Length: 42\r\n" yields "42".
    if (!sys::EqualsIgnoreCaseAscii(line.substr(0, kName.size()), kName)) return std::nullopt;
    std::string_view value = line.substr(kName.size());
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!value.empty() && blank(value.front())) value.remove_prefix(1);
    while (!value.empty() && blank(value.back())) value.remove_suffix(1);
    return std::string(value);
  }

  static size_t OnBody(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    size_t n = size * count;
    // `received_` never exceeds `max_body_`, so the subtraction cannot wrap, whereas adding n
    // first could overflow. With a cap of 10 and 8 received, 3 more bytes are refused and 2 are
    // taken.
    if (n > t->max_body_ - t->received_) {
      t->too_large_ = true;
      return 0;  // ends the transfer with a write error
    }
    t->received_ += n;
    t->pending_.append(data, n);
    return n;
  }

  void Turn() {
    int running = 0;
    if (curl_multi_perform(multi_.get(), &running) != CURLM_OK) return Finish(CURLE_FAILED_INIT);
    // The multi handle holds a single transfer, so none running means it has ended and its message
    // carries the outcome. Without such a message the transfer counts as failed.
    if (running == 0) {
      int left = 0;
      CURLMsg* msg = curl_multi_info_read(multi_.get(), &left);
      return Finish(msg && msg->msg == CURLMSG_DONE ? msg->data.result : CURLE_FAILED_INIT);
    }
    // Nothing yet: wait for the socket, or for libcurl's own time-out.
    if (pending_.empty()) curl_multi_poll(multi_.get(), nullptr, 0, 1000, nullptr);
  }

  void Finish(CURLcode code) {
    done_ = true;
    result_ = code;
  }

  CURL* easy_;
  std::unique_ptr<CURLM, decltype(&curl_multi_cleanup)> multi_;
  size_t max_body_;
  size_t received_ = 0;
  bool too_large_ = false;
  HeaderBlock headers_;
  bool lengths_disagree_ = false;
  bool done_ = false;
  CURLcode result_ = CURLE_OK;
  std::string pending_;  // received, not yet taken
  std::string taken_;    // the piece the reader holds
};

// Runs once libcurl has made the SSL_CTX for a connection; any code but CURLE_OK ends the
// transfer. OpenSSL takes its own references to the certificates and the key, so the TlsSettings
// keep theirs.
CURLcode OnSslContext(CURL*, void* ssl_ctx, void* user) {
  const auto* tls = static_cast<const TlsSettings*>(user);
  auto* ctx = static_cast<SSL_CTX*>(ssl_ctx);
  // An empty set still replaces the store and leaves no anchor, while nullopt keeps the one
  // libcurl set up.
  if (tls->roots) {
    X509_STORE* store = X509_STORE_new();
    if (store == nullptr) return CURLE_OUT_OF_MEMORY;
    for (size_t i = 0; i < tls->roots->size(); ++i) X509_STORE_add_cert(store, tls->roots->at(i));
    // Every certificate given is an anchor, also one that is not self-signed.
    X509_STORE_set_flags(store, X509_V_FLAG_PARTIAL_CHAIN | X509_V_FLAG_TRUSTED_FIRST);
    // The context takes ownership of the store, so it is not freed here.
    SSL_CTX_set_cert_store(ctx, store);
  }
  if (tls->client) {
    const Certificates& chain = tls->client->chain();
    if (SSL_CTX_use_certificate(ctx, chain.at(0)) != 1) return CURLE_SSL_CERTPROBLEM;
    for (size_t i = 1; i < chain.size(); ++i) {
      if (SSL_CTX_add1_chain_cert(ctx, chain.at(i)) != 1) return CURLE_SSL_CERTPROBLEM;
    }
    if (SSL_CTX_use_PrivateKey(ctx, tls->client->key()) != 1) return CURLE_SSL_CERTPROBLEM;
  }
  return CURLE_OK;
}

// `tls` must outlive the transfer.
void ApplyTls(CURL* h, const TlsSettings& tls) {
  curl_easy_setopt(h, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, tls.insecure_skip_verify ? 0L : 1L);
  // 2 demands that the certificate's name matches the host; verifying the peer alone checks just
  // the chain.
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, tls.insecure_skip_verify ? 0L : 2L);
  if (tls.roots) {
    // Only our roots: nothing from the system's bundle or folder.
    curl_easy_setopt(h, CURLOPT_CAINFO, nullptr);
    curl_easy_setopt(h, CURLOPT_CAPATH, nullptr);
  }
  if (tls.roots || tls.client) {
    curl_easy_setopt(h, CURLOPT_SSL_CTX_FUNCTION, OnSslContext);
    curl_easy_setopt(h, CURLOPT_SSL_CTX_DATA, &tls);
  }
}

bool IsLoopbackHost(std::string_view host) {
  return host == "localhost" || host == "::1" || host.starts_with("127.");
}

// An empty variable counts as unset, so an empty HTTPS_PROXY still lets https_proxy decide.
std::string EnvValue(const sys::Env& env, const char* upper, const char* lower) {
  if (auto v = env.Getenv(upper); v && !v->empty()) return *v;
  if (auto v = env.Getenv(lower); v && !v->empty()) return *v;
  return "";
}

// The proxy of the platform's default transport for this URL; "" for none.
std::string EnvironmentProxy(const sys::Env& env, CURLU* url, std::string* no_proxy) {
  char* scheme = nullptr;
  char* host = nullptr;
  std::string proxy;
  if (curl_url_get(url, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
      curl_url_get(url, CURLUPART_HOST, &host, 0) == CURLUE_OK) {
    std::string_view h(host);
    // curl gives an IPv6 host with its brackets: "[::1]" has size 5, so substr(1, 3) leaves "::1".
    if (h.size() > 1 && h.front() == '[') h = h.substr(1, h.size() - 2);
    if (!IsLoopbackHost(h)) {
      proxy = std::string_view(scheme) == "https" ? EnvValue(env, "HTTPS_PROXY", "https_proxy")
                                                  : EnvValue(env, "HTTP_PROXY", "http_proxy");
      *no_proxy = EnvValue(env, "NO_PROXY", "no_proxy");
    }
  }
  curl_free(scheme);
  curl_free(host);
  return proxy;
}

Result<long, Error> Fail(Stage stage, std::string text) {
  return Result<long, Error>::Failure(Error{stage, std::move(text)});
}

std::string Describe(const std::string& url, CURLcode code, const char* detail) {
  std::string text = "Get \"" + RedactURL(url) + "\": ";
  text += (detail && *detail) ? detail : curl_easy_strerror(code);
  return text;
}

}  // namespace

bool ValidHeaderValue(std::string_view value) {
  // Unsigned, so bytes from 0x80 up pass instead of comparing as below 0x20. Carriage return and
  // line feed are refused, so a value cannot start another header line.
  for (unsigned char c : value) {
    if ((c < 0x20 && c != '\t') || c == 0x7f) return false;
  }
  return true;
}

Result<long, Error> Stream(const Request& request, const Transport& transport,
                           const BodyReader& read) {
  GlobalInit();
  const std::string& url = request.url;

  // One parsed URL serves the scheme check, the proxy choice and the transfer, so all three read
  // the address alike.
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> parsed(curl_url(), curl_url_cleanup);
  if (!parsed) return Fail(Stage::kRequest, "out of memory");
  if (curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) {
    return Fail(Stage::kRequest, "parse \"" + RedactURL(url) + "\": invalid URL");
  }
  char* scheme = nullptr;
  curl_url_get(parsed.get(), CURLUPART_SCHEME, &scheme, 0);
  std::string scheme_text = scheme ? scheme : "";
  curl_free(scheme);
  if (scheme_text != "http" && scheme_text != "https") {
    return Fail(Stage::kRequest,
                "Get \"" + RedactURL(url) + "\": unsupported protocol scheme \"" + scheme_text + "\"");
  }
  // The SSL_CTX callback casts to OpenSSL types, which another back end would not supply.
  if (scheme_text == "https" && !OpenSslBackend()) {
    return Fail(Stage::kRequest, "the TLS back end of libcurl is not OpenSSL");
  }

  HeaderList headers(nullptr, curl_slist_free_all);
  for (const Header& h : request.headers) {
    if (!ValidHeaderName(h.first)) {
      return Fail(Stage::kSend, "invalid header field name \"" + h.first + "\"");
    }
    if (!ValidHeaderValue(h.second)) {
      return Fail(Stage::kSend, "invalid header field value for \"" + h.first + "\"");
    }
    std::string line = h.first + ": " + h.second;
    curl_slist* next = curl_slist_append(headers.get(), line.c_str());
    if (next == nullptr) return Fail(Stage::kRequest, "out of memory");
    // Appending to a list that is not empty returns the same head, so reset alone would free the
    // very list it takes. When appending fails, the old list is still owned and gets freed.
    headers.release();
    headers.reset(next);
  }

  Easy easy(curl_easy_init(), curl_easy_cleanup);
  if (!easy) return Fail(Stage::kRequest, "out of memory");
  CURL* h = easy.get();
  char detail[CURL_ERROR_SIZE] = "";

  curl_easy_setopt(h, CURLOPT_CURLU, parsed.get());
  curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  // A redirect comes back as a plain 3xx status, so this request's headers go to no second server.
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  curl_easy_setopt(h, CURLOPT_USERAGENT, "vitalprobe");
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, detail);
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeout.count()));
  // Refuses early when the announced length is over the cap; OnBody catches a body that announces
  // none.
  curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(request.max_body));
  if (headers) curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());

  std::string no_proxy;
  std::string proxy = transport.proxy_env ? EnvironmentProxy(*transport.proxy_env, parsed.get(), &no_proxy) : "";
  // Set even when empty, since libcurl would otherwise read the proxy variables itself.
  curl_easy_setopt(h, CURLOPT_PROXY, proxy.c_str());  // "" connects directly
  if (!no_proxy.empty()) curl_easy_setopt(h, CURLOPT_NOPROXY, no_proxy.c_str());

  ApplyTls(h, transport.tls);

  Transfer transfer(h, request.max_body);
  if (transfer.Start()) {
    long status = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    read(status, transfer);
    // Needed before result(): a reader that stops early would otherwise leave a later fault
    // unseen.
    transfer.Drain();
  }
  CURLcode code = transfer.result();
  long status = 0;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
  // The cap is tested first because OnBody's refusal reaches libcurl only as a write error, whose
  // text would hide the reason. The header fault is tested before the general case for the same
  // reason.
  if (code != CURLE_OK && (transfer.too_large() || code == CURLE_FILESIZE_EXCEEDED)) {
    return Fail(Stage::kRead, "response body exceeds the limit of " +
                                  std::to_string(request.max_body) + " bytes");
  }
  // An answer whose header block is cut short or contradicts itself is no
  // answer, whatever libcurl made of it.
  if (!transfer.header_fault().empty()) {
    return Fail(Stage::kSend, "Get \"" + RedactURL(url) + "\": " +
                                  std::string(transfer.header_fault()));
  }
  if (code != CURLE_OK) {
    // A status above zero means the status line had come, so a break after "200" is kRead and a
    // time-out while connecting is kSend.
    return Fail(status > 0 ? Stage::kRead : Stage::kSend, Describe(url, code, detail));
  }
  return status;
}

Result<Response, Error> Get(const Request& request, const Transport& transport) {
  Response response;
  Result<long, Error> status =
      Stream(request, transport, [&](long, BodyStream& body) {
        long long length = body.ContentLength();
        // The announced length is only a hint for the buffer: -1 and 0 reserve nothing, and the
        // cap bounds the rest.
        if (length > 0) {
          response.body.reserve(std::min(static_cast<size_t>(length), request.max_body));
        }
        for (std::string_view piece; body.Next(&piece);) response.body.append(piece);
      });
  if (!status.ok()) return Result<Response, Error>::Failure(status.error());
  response.status = *status;
  return response;
}

}  // namespace vitalprobe::http
