// PEM certificates and key pairs for the HTTP client's TLS settings.
// Blocks that do not parse are skipped, never fatal: a root file trusts every
// certificate in it that parses, and a file without any trusts nothing.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "vitalprobe/result.h"

typedef struct x509_st X509;
typedef struct evp_pkey_st EVP_PKEY;

namespace vitalprobe::http {

// One decoded PEM block.
struct PemBlock {
  std::string type;     // "CERTIFICATE", "PRIVATE KEY", ...
  bool has_headers = false;  // "Proc-Type: ..." lines before the data
  std::string der;
};

// The well-formed blocks of `text`, in order. A block whose end line is
// missing or whose data is not base64 is skipped.
std::vector<PemBlock> DecodePem(std::string_view text);

// A set of certificates, shared and immutable once built.
class Certificates {
 public:
  Certificates() = default;
  // The CERTIFICATE blocks of `pem` that parse; others are skipped.
  static Certificates FromPem(std::string_view pem);

  size_t size() const { return certs_.size(); }
  bool empty() const { return certs_.empty(); }
  X509* at(size_t i) const { return certs_[i].get(); }

 private:
  struct Free {
    void operator()(X509* x) const;
  };
  std::vector<std::shared_ptr<X509>> certs_;
};

// A client certificate chain (leaf first) and its private key.
class KeyPair {
 public:
  // The CERTIFICATE blocks of `cert_pem` and the first private key block of
  // `key_pem`; fails when either is missing or the key does not belong to
  // the leaf certificate. Error texts never hold key material.
  static Result<KeyPair> FromPem(std::string_view cert_pem, std::string_view key_pem);

  const Certificates& chain() const { return chain_; }
  EVP_PKEY* key() const { return key_.get(); }

 private:
  Certificates chain_;
  std::shared_ptr<EVP_PKEY> key_;
};

}  // namespace vitalprobe::http
