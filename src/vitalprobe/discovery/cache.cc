/*
 * Reads and replaces the endpoint cache file. Reading goes from an open descriptor through the
 * file tests to the JSON decoder and ends in a record or a logged failure; writing encodes a
 * record and puts it in place by rename, so a concurrent reader sees the old text or the new one,
 * not a part. CheckCachedURL is a step of its own: readFromCache does not call it, and a caller
 * must do so before it uses the URL.
 */
#include "vitalprobe/discovery/cache.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <nlohmann/json.hpp>
#include <random>

#include "sys/ascii.h"
#include "sys/env.h"
#include "sys/file.h"
#include "vitalprobe/discovery/paths.h"
#include "vitalprobe/discovery/rfc3339.h"
#include "vitalprobe/http/url.h"
#include "vitalprobe/log/log.h"

namespace vitalprobe::discovery {

namespace {

using nlohmann::ordered_json;
using Clock = std::chrono::system_clock;

// A cache file is a few dozen bytes; anything much larger is not one.
constexpr size_t kMaxCacheBytes = 64 * 1024;

std::string ErrnoText(int err) { return std::strerror(err); }

// Reads the whole cache file, refusing anything another user could have put
// or changed there. The file is never followed through a link.
Result<std::string> ReadCacheFile(const std::string& path) {
  // Opening without waiting keeps a FIFO at this path from blocking the run; the file type test
  // below then refuses it.
  sys::UniqueFd fd = sys::OpenForReading(path, sys::Links::kNoFollow, sys::Opening::kNonBlocking);
  if (!fd.valid()) {
    // Saved at once, before a later call can change errno. ELOOP is how a no-follow open reports a
    // symbolic link as the last path component.
    int err = errno;
    return Result<std::string>::Failure(err == ELOOP ? "the file is a symbolic link"
                                                     : ErrnoText(err));
  }
  struct stat st;
  std::string problem;
  // The tests look at the open descriptor and not at the path, so they describe the very file that
  // is read below, even if the path is replaced meanwhile.
  if (::fstat(fd.get(), &st) != 0) {
    problem = ErrnoText(errno);
  } else if (!S_ISREG(st.st_mode)) {
    problem = "not a regular file";
  } else if (st.st_uid != ::geteuid() && st.st_uid != 0) {
    problem = "the file is owned by another user";
  } else if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    // Mode 0644 passes; 0664 or 0646 ends here even when this user owns the file.
    problem = "the file is writable by group or others";
  }
  if (!problem.empty()) return Result<std::string>::Failure(problem);
  std::string content;
  sys::ReadStatus read = sys::ReadAll(fd.get(), kMaxCacheBytes, &content);
  if (read.kind == sys::ReadStatus::kError) return Result<std::string>::Failure(ErrnoText(read.error));
  if (read.kind == sys::ReadStatus::kTooLarge) {
    return Result<std::string>::Failure("the file is too large");
  }
  return content;
}

// Appends to the full path, so the new file lands in the target's directory and the rename stays
// within one file system. The suffix needs at most 29 bytes with its final zero: two dots, ten pid
// digits, sixteen hex digits.
std::string TempName(const std::string& path) {
  static std::mt19937_64 rng{std::random_device{}()};
  char suffix[32];
  std::snprintf(suffix, sizeof suffix, ".%d.%016llx", static_cast<int>(::getpid()),
                static_cast<unsigned long long>(rng()));
  return path + suffix;
}

// Writes `content` to a new file beside `path` and renames it over `path`.
Result<void> WriteAtomically(const std::string& path, const std::string& content) {
  std::string tmp;
  int fd = -1;
  // Only a name that is already taken leads to another try, with a fresh random part; another open
  // error ends the write at once.
  for (int attempt = 0; attempt < 8 && fd < 0; ++attempt) {
    tmp = TempName(path);
    // O_EXCL makes the open fail when the name exists, even as a symbolic link, so existing
    // content is not written to.
    fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0 && errno != EEXIST) return Result<void>::Failure(ErrnoText(errno));
  }
  if (fd < 0) return Result<void>::Failure(ErrnoText(EEXIST));
  int err = sys::WriteAll(fd, content) ? 0 : errno;  // the first errno
  // The descriptor is closed even after a failed write, and close can itself report a write error.
  // The rename below runs only while err is 0, so a partly written file does not replace the
  // cache.
  if (::close(fd) != 0 && err == 0) err = errno;
  if (err == 0 && ::rename(tmp.c_str(), path.c_str()) != 0) err = errno;
  if (err == 0) return {};
  ::unlink(tmp.c_str());
  return Result<void>::Failure(ErrnoText(err));
}

}  // namespace

std::string CachePath(const sys::Env& host) { return host.Path(kEndpointCacheFile); }

std::string EncodeUrlCache(const UrlCache& cache) {
  ordered_json j;
  j["timestamp"] = FormatRFC3339Nano(cache.Timestamp);
  j["url"] = cache.URL;
  // Indent -1 gives a single line without blanks; bytes that are not valid UTF-8 are replaced by
  // U+FFFD.
  return j.dump(-1, ' ', false, ordered_json::error_handler_t::replace);  // never throws
}

Result<UrlCache> DecodeUrlCache(const std::string& text) {
  ordered_json j;
  try {
    j = ordered_json::parse(text);
  } catch (const ordered_json::exception& e) {
    return Result<UrlCache>::Failure(e.what());
  }
  UrlCache cache;
  // JSON null gives a default record, whose empty URL counts as a miss.
  if (j.is_null()) return cache;
  if (!j.is_object()) return Result<UrlCache>::Failure("the cache is not a JSON object");
  // Keys in document order, so that the last of two spellings wins.
  for (const auto& [key, value] : j.items()) {
    std::string name = sys::ToLowerAscii(key);
    // Unknown keys are skipped before the type test: {"url":"x","n":5} decodes, while {"url":5}
    // fails with "cannot read a number into the field url".
    if (name != "timestamp" && name != "url") continue;
    // A null value leaves the field as it is, including a value set by an earlier spelling of the
    // key.
    if (value.is_null()) continue;
    if (!value.is_string()) {
      return Result<UrlCache>::Failure("cannot read a " + std::string(value.type_name()) +
                                       " into the field " + name);
    }
    const std::string& s = value.get_ref<const std::string&>();
    if (name == "url") {
      cache.URL = s;
    } else if (auto t = ParseRFC3339(s)) {
      cache.Timestamp = *t;
    } else {
      return Result<UrlCache>::Failure("the timestamp \"" + s + "\" is not RFC 3339 text");
    }
  }
  return cache;
}

Result<UrlCache> readFromCache(const std::string& path) {
  Result<std::string> text = ReadCacheFile(path);
  if (!text.ok()) {
    log::Log(log::Level::kInfo, "unable to read cache file " + path + ". error:" + text.error());
    return Result<UrlCache>::Failure(text.error());
  }
  Result<UrlCache> cache = DecodeUrlCache(*text);
  if (!cache.ok()) log::Log(log::Level::kInfo, "unable to unmarshal cache data. error:" + cache.error());
  return cache;
}

Result<void> writeToCache(const std::string& path, Clock::time_point when,
                          const std::string& base_url) {
  Result<void> written = WriteAtomically(path, EncodeUrlCache({when, base_url}));
  if (!written.ok()) {
    log::Log(log::Level::kInfo,
             "unable to write to cache file " + path + ". error:" + written.error());
  }
  return written;
}

void RemoveCache(const sys::Env& host) {
  std::string path = CachePath(host);
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
    // The text is taken before the message is built, since building it may change errno.
    std::string err = ErrnoText(errno);
    log::Log(log::Level::kInfo, "unable to remove cache file " + path + ". error:" + err);
  }
}

Result<void> CheckCachedURL(const std::string& url, bool tls) {
  std::optional<http::BaseURL> base = http::ParseBaseURL(url);
  if (!base) return Result<void>::Failure("the URL is not of the form http(s)://host:port");
  if ((base->scheme == "https") != tls) {
    return Result<void>::Failure("the URL's scheme " + base->scheme +
                                 " does not match the TLS settings");
  }
  return {};
}

}  // namespace vitalprobe::discovery
