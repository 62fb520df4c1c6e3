// Test seams for the log: a host whose environment, home directory, clock
// and fixed paths live in a temporary folder, and small file helpers.
#pragma once

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "fakes/temp_dir.h"
#include "support/files.h"
#include "sys/env.h"

namespace vplog_test {

namespace fs = std::filesystem;

using fake::TempDir;

// Fixed system paths answer below root ("/var/log/" is <root>/var/log/).
class FakeEnv : public sys::Env {
 public:
  explicit FakeEnv(std::string root) : root_(std::move(root)) {}

  std::optional<std::string> Getenv(const std::string& name) const override {
    auto it = vars.find(name);
    if (it == vars.end()) return std::nullopt;
    return it->second;
  }
  std::string Hostname() const override { return "node-1"; }
  std::string HomeDir() const override { return home; }
  std::chrono::system_clock::time_point Now() const override { return now; }
  std::string Path(std::string_view fixed) const override { return root_ + std::string(fixed); }

  std::map<std::string, std::string> vars;
  std::string home;
  std::chrono::system_clock::time_point now = DefaultNow();

  // 2025-03-04T10:11:12.345Z
  static std::chrono::system_clock::time_point DefaultNow() {
    return std::chrono::system_clock::time_point(std::chrono::milliseconds(1741083072345));
  }

 private:
  std::string root_;
};

// Sets the process's time zone (a POSIX TZ text) for the life of the object.
class ScopedTz {
 public:
  explicit ScopedTz(const char* tz);
  ~ScopedTz();
  ScopedTz(const ScopedTz&) = delete;
  ScopedTz& operator=(const ScopedTz&) = delete;

 private:
  std::optional<std::string> old_;
};

using support::ReadFile;
using support::WriteFile;
// The whole content of a gzip file read through zlib; nothing when it is not
// a complete gzip stream.
std::optional<std::string> ReadGzip(const std::string& path);
// The names in a folder, sorted.
std::vector<std::string> ListNames(const std::string& folder);
std::vector<std::string> Lines(const std::string& text);

}  // namespace vplog_test
