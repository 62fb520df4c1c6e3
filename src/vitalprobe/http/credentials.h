// The certificate and token files named by AuthInfo, as the exporter and
// Prometheus queries read them, and the reading of small files in general.
#pragma once

#include <optional>
#include <source_location>
#include <string>

#include "vitalprobe/http/client.h"
#include "vitalprobe/result.h"

namespace vitalprobe::http {

// The whole content of a file of at most `limit` bytes.
Result<std::string> ReadSmallFile(const std::string& path, size_t limit = size_t{16} << 20);

// The key pair of the folder's "tls.crt" and "tls.key".
Result<KeyPair> LoadClientCertificate(const std::string& folder);

// That key pair when the folder exists. One that cannot be loaded is logged
// ("unable to load client certificate. error:...") at `where` and gives
// nothing.
std::optional<KeyPair> ClientCertificateIfPresent(
    const std::string& folder, std::source_location where = std::source_location::current());

// The certificates of a root file; an error only when it cannot be read.
Result<Certificates> LoadRoots(const std::string& file);

// "Bearer " and the token file's content, unchanged.
Result<std::string> BearerHeaderValue(const std::string& token_file);

}  // namespace vitalprobe::http
