/*
 * Turns files on disk into the material for TLS and bearer authentication. The loaders read
 * through ReadSmallFile, so the size limit and the error texts with operation and path are the
 * same for certificates, keys and tokens. A failed read is passed on as an error, except by
 * ClientCertificateIfPresent, which logs it and gives nothing.
 */
#include "vitalprobe/http/credentials.h"

#include <cerrno>
#include <cstring>

#include "sys/file.h"
#include "vitalprobe/log/log.h"

namespace vitalprobe::http {

namespace {

std::string Errno(const std::string& op, const std::string& path, int err) {
  return op + " " + path + ": " + std::strerror(err);
}

}  // namespace

Result<std::string> ReadSmallFile(const std::string& path, size_t limit) {
  // Non-blocking, so that a FIFO fails instead of waiting for a writer. A
  // mounted secret is a symbolic link, so links are followed.
  sys::UniqueFd fd = sys::OpenForReading(path, sys::Links::kFollow, sys::Opening::kNonBlocking);
  if (!fd.valid()) return Result<std::string>::Failure(Errno("open", path, errno));
  std::string content;
  sys::ReadStatus read = sys::ReadAll(fd.get(), limit, &content);
  if (read.kind == sys::ReadStatus::kError) {
    return Result<std::string>::Failure(Errno("read", path, read.error));
  }
  if (read.kind == sys::ReadStatus::kTooLarge) {
    return Result<std::string>::Failure("read " + path + ": file is larger than " +
                                        std::to_string(limit) + " bytes");
  }
  return content;
}

Result<KeyPair> LoadClientCertificate(const std::string& folder) {
  Result<std::string> cert = ReadSmallFile(folder + "/tls.crt");
  if (!cert.ok()) return Result<KeyPair>::Failure(cert.error());
  Result<std::string> key = ReadSmallFile(folder + "/tls.key");
  if (!key.ok()) return Result<KeyPair>::Failure(key.error());
  return KeyPair::FromPem(*cert, *key);
}

// A missing folder is silent and a pair that cannot be loaded is logged; the caller cannot tell
// the two apart from the result.
std::optional<KeyPair> ClientCertificateIfPresent(const std::string& folder,
                                                  std::source_location where) {
  if (!sys::PathExists(folder, sys::Links::kFollow)) return std::nullopt;
  Result<KeyPair> pair = LoadClientCertificate(folder);
  if (!pair.ok()) {
    log::Log(log::Level::kInfo, "unable to load client certificate. error:" + pair.error(), {},
             where);
    return std::nullopt;
  }
  return std::move(*pair);
}

Result<Certificates> LoadRoots(const std::string& file) {
  Result<std::string> pem = ReadSmallFile(file);
  if (!pem.ok()) return Result<Certificates>::Failure(pem.error());
  // Text without a usable certificate is no error here: it gives an empty set.
  return Certificates::FromPem(*pem);
}

Result<std::string> BearerHeaderValue(const std::string& token_file) {
  Result<std::string> token = ReadSmallFile(token_file);
  if (!token.ok()) return token;
  // Nothing is trimmed, so a token file ending in a line feed gives a value that Stream refuses.
  return "Bearer " + *token;
}

}  // namespace vitalprobe::http
