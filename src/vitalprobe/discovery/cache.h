// The endpoint cache "/tmp/exporter_endpoint_cache.txt": one compact JSON
// object {"timestamp":"<RFC 3339, UTC>","url":"<base URL>"}.
//
// Writes are atomic (a new file beside it, then a rename; mode 0644 less the
// file-creation mask). A read is a miss unless the file is a regular file,
// not a symbolic link, owned by this user or root and not writable by group
// or others, and its URL is http(s)://host:port.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "sys/env.h"
#include "vitalprobe/result.h"

namespace vitalprobe::discovery {

struct UrlCache {
  std::chrono::system_clock::time_point Timestamp;
  std::string URL;
};

// The cache file's path on this host (sys::Env::Path of the fixed path).
std::string CachePath(const sys::Env& host);

// The record in the file; its URL may be empty (a miss). Failures are
// logged.
Result<UrlCache> readFromCache(const std::string& path);

// Replaces the file's content. Failures are logged and returned.
Result<void> writeToCache(const std::string& path, std::chrono::system_clock::time_point when,
                          const std::string& base_url);

// Removes the cache file; a missing file is no error. Symbolic links are
// removed themselves, never followed.
void RemoveCache(const sys::Env& host);

// The JSON text of a record, as written.
std::string EncodeUrlCache(const UrlCache& cache);
// The record of a JSON text: keys matched with letter case ignored, other
// keys ignored, the timestamp RFC 3339 text.
Result<UrlCache> DecodeUrlCache(const std::string& text);

// A cached base URL is used only when it is http(s)://host:port and its
// scheme is "https" exactly when the exporter is reached over TLS; else the
// error gives the reason.
Result<void> CheckCachedURL(const std::string& url, bool tls);

}  // namespace vitalprobe::discovery
