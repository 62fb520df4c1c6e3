/*
 * Turns credential paths into values the HTTP client can use: key pairs, root sets and an
 * Authorization value. The loaders all read through ReadSmallFile, which bounds the size, and
 * leave PEM parsing to KeyPair and Certificates. Failures come back as text naming the operation
 * and the path, except in ClientCertificateIfPresent, which logs them and goes on without a
 * certificate.
 */
#include "vitalprobe/http/credentials.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "vitalprobe/log/log.h"

namespace vitalprobe::http {

namespace {

std::string Errno(const std::string& op, const std::string& path, int err) {
  return op + " " + path + ": " + std::strerror(err);
}

}  // namespace

bool PathExists(const std::string& path) {
  struct stat st;
  return !path.empty() && ::stat(path.c_str(), &st) == 0;
}

Result<std::string> ReadSmallFile(const std::string& path, size_t limit) {
  // Non-blocking, so that a FIFO fails instead of waiting for a writer.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return Result<std::string>::Failure(Errno("open", path, errno));
  std::string content;
  char buf[8192];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    // A signal interrupted the read before any data came, so it is simply repeated.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // Saved first, because close may overwrite errno.
      int err = errno;
      ::close(fd);
      return Result<std::string>::Failure(Errno("read", path, err));
    }
    if (n == 0) break;
    // Checked before appending, so `content` never exceeds the limit. With a limit of 10000, a
    // read of 8192 and then 1808 bytes passes; one byte more fails.
    if (content.size() + static_cast<size_t>(n) > limit) {
      ::close(fd);
      return Result<std::string>::Failure("read " + path + ": file is larger than " +
                                          std::to_string(limit) + " bytes");
    }
    content.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return content;
}

std::string TrimSpace(std::string_view text) {
  constexpr std::string_view kSpace = " \t\n\r\f\v";
  size_t begin = text.find_first_not_of(kSpace);
  if (begin == std::string_view::npos) return "";
  // For " ab\n" the first kept index is 1 and the last is 2, so 2 - 1 + 1 = 2 characters remain.
  return std::string(text.substr(begin, text.find_last_not_of(kSpace) - begin + 1));
}

Result<KeyPair> LoadClientCertificate(const std::string& folder) {
  Result<std::string> cert = ReadSmallFile(folder + "/tls.crt");
  if (!cert.ok()) return Result<KeyPair>::Failure(cert.error());
  Result<std::string> key = ReadSmallFile(folder + "/tls.key");
  if (!key.ok()) return Result<KeyPair>::Failure(key.error());
  return KeyPair::FromPem(*cert, *key);
}

std::optional<KeyPair> ClientCertificateIfPresent(const std::string& folder,
                                                  std::source_location where) {
  // A folder that is absent or not given is normal and not logged.
  if (!PathExists(folder)) return std::nullopt;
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
  // Parsing cannot fail: a readable file without a usable certificate gives an empty set, not an
  // error.
  return Certificates::FromPem(*pem);
}

Result<std::string> BearerHeaderValue(const std::string& token_file) {
  Result<std::string> token = ReadSmallFile(token_file);
  if (!token.ok()) return token;
  return "Bearer " + *token;
}

}  // namespace vitalprobe::http
