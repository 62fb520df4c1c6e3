// Test seams for the log: the fake host (support/fake_env.h) and small file
// helpers.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "fakes/temp_dir.h"
#include "support/fake_env.h"
#include "support/files.h"
#include "sys/env.h"

namespace vplog_test {

namespace fs = std::filesystem;

using fake::TempDir;

using support::FakeEnv;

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
