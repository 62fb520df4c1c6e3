/*
 * Decodes PEM text into DER blocks and builds OpenSSL certificates and keys from them. DecodePem
 * does the text work for both; Certificates::FromPem keeps the blocks that parse, and
 * KeyPair::FromPem adds a private key that must match the first certificate. Damaged input is
 * passed over at block level, so a missing certificate or key shows up as an empty set or an error
 * text. The OpenSSL objects are held by shared pointers, so copies of a set or pair share them.
 */
#include "vitalprobe/http/pem.h"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include "sys/base64.h"

namespace vitalprobe::http {

namespace {

constexpr std::string_view kBegin = "-----BEGIN ";
constexpr std::string_view kEnd = "-----END ";
constexpr std::string_view kDashes = "-----";

std::string_view LineAt(std::string_view text, size_t pos, size_t* next) {
  size_t end = text.find('\n', pos);
  if (end == std::string_view::npos) end = text.size();
  *next = end < text.size() ? end + 1 : end;
  std::string_view line = text.substr(pos, end - pos);
  // Trailing blanks and the CR of a CRLF ending are cut, so "ab\r\n" gives "ab", while `next`
  // still points past the newline.
  while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) {
    line.remove_suffix(1);
  }
  return line;
}

// Splits "Key: value" header lines from the data of a block body.
std::string_view SkipHeaders(std::string_view body, bool* has_headers) {
  *has_headers = false;
  size_t pos = 0;
  while (pos < body.size()) {
    size_t next;
    std::string_view line = LineAt(body, pos, &next);
    // Base64 has no colon, so the first line without one starts the data. A blank line after the
    // headers stays in and is skipped as white space by the decoder.
    if (line.find(':') == std::string_view::npos) break;
    *has_headers = true;
    pos = next;
  }
  return body.substr(pos);
}

}  // namespace

std::vector<PemBlock> DecodePem(std::string_view text) {
  std::vector<PemBlock> blocks;
  size_t pos = 0;
  while ((pos = text.find(kBegin, pos)) != std::string_view::npos) {
    // A marker counts only at the start of a line; stepping past it keeps the search moving.
    if (pos > 0 && text[pos - 1] != '\n') {
      pos += kBegin.size();
      continue;
    }
    size_t next;
    std::string_view begin_line = LineAt(text, pos, &next);
    size_t after_begin = next;
    // Moved on before the checks, so that each later `continue` resumes just behind this marker
    // and a broken block cannot hide the good one after it.
    pos += kBegin.size();
    // The size test keeps the type's length from wrapping. "-----BEGIN CERTIFICATE-----" has 27
    // characters, and 27 - 11 - 5 leaves the 11 of the type.
    if (begin_line.size() < kBegin.size() + kDashes.size() ||
        begin_line.substr(begin_line.size() - kDashes.size()) != kDashes) {
      continue;
    }
    std::string type(begin_line.substr(kBegin.size(),
                                       begin_line.size() - kBegin.size() - kDashes.size()));
    std::string end_line = std::string(kEnd) + type + std::string(kDashes);
    size_t end = text.find(end_line, after_begin);
    // The end line must carry the same type and start its own line.
    if (end == std::string_view::npos || (end > 0 && text[end - 1] != '\n')) continue;

    PemBlock block;
    block.type = type;
    std::string_view data = SkipHeaders(text.substr(after_begin, end - after_begin),
                                        &block.has_headers);
    // A damaged block is skipped.
    if (!sys::DecodeBase64(data, &block.der, nullptr, sys::Base64Skip::kWhiteSpace)) continue;
    blocks.push_back(std::move(block));
    pos = end + end_line.size();
  }
  return blocks;
}

void Certificates::Free::operator()(X509* x) const { X509_free(x); }

Certificates Certificates::FromPem(std::string_view pem) {
  Certificates set;
  for (const PemBlock& block : DecodePem(pem)) {
    if (block.type != "CERTIFICATE" || block.has_headers) continue;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(block.der.data());
    X509* cert = d2i_X509(nullptr, &p, static_cast<long>(block.der.size()));
    if (cert == nullptr) {
      // Empties OpenSSL's per-thread error queue, where a leftover entry could be taken for the
      // fault of a later call.
      ERR_clear_error();
      continue;
    }
    // The parser moved `p` past what it consumed, so it must now stand at the end of the block.
    if (p != reinterpret_cast<const unsigned char*>(block.der.data()) + block.der.size()) {
      X509_free(cert);  // trailing bytes: not one certificate
      continue;
    }
    set.certs_.emplace_back(cert, Free());
  }
  return set;
}

Result<KeyPair> KeyPair::FromPem(std::string_view cert_pem, std::string_view key_pem) {
  KeyPair pair;
  pair.chain_ = Certificates::FromPem(cert_pem);
  if (pair.chain_.empty()) {
    return Result<KeyPair>::Failure("failed to find any PEM certificate in the certificate input");
  }
  const PemBlock* key_block = nullptr;
  std::vector<PemBlock> blocks = DecodePem(key_pem);
  for (const PemBlock& block : blocks) {
    // " PRIVATE KEY" is 12 characters long, so the size test demands a word before it, as in "EC
    // PRIVATE KEY".
    if (block.type == "PRIVATE KEY" ||
        (block.type.size() > 12 && block.type.ends_with(" PRIVATE KEY"))) {
      key_block = &block;
      break;
    }
  }
  if (key_block == nullptr) {
    return Result<KeyPair>::Failure("failed to find any PEM private key in the key input");
  }
  if (key_block->has_headers) {
    return Result<KeyPair>::Failure("encrypted private keys are not supported");
  }
  const unsigned char* p = reinterpret_cast<const unsigned char*>(key_block->der.data());
  EVP_PKEY* key = d2i_AutoPrivateKey(nullptr, &p, static_cast<long>(key_block->der.size()));
  if (key == nullptr) {
    ERR_clear_error();
    return Result<KeyPair>::Failure("failed to parse the private key");
  }
  // Owned from here on, so the mismatch return below frees the key as well.
  pair.key_.reset(key, EVP_PKEY_free);
  if (X509_check_private_key(pair.chain_.at(0), key) != 1) {
    ERR_clear_error();
    return Result<KeyPair>::Failure("private key does not match public key");
  }
  return pair;
}

}  // namespace vitalprobe::http
