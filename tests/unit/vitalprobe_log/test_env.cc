/*
 * Pins the process time zone for an object's life and reads back what the log wrote; since TZ
 * belongs to the whole process, nested ScopedTz objects have to end in reverse order.
 */
#include "test_env.h"

#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <stdexcept>

namespace vplog_test {

ScopedTz::ScopedTz(const char* tz) {
  // Copied, because setenv may invalidate the text getenv returned; an unset TZ leaves old_ empty,
  // which tells the destructor to unset it.
  if (const char* old = std::getenv("TZ")) old_ = old;
  ::setenv("TZ", tz, 1);
  ::tzset();
}

ScopedTz::~ScopedTz() {
  if (old_) {
    ::setenv("TZ", old_->c_str(), 1);
  } else {
    ::unsetenv("TZ");
  }
  ::tzset();
}

std::optional<std::string> ReadGzip(const std::string& path) {
  // gzread would pass a file that is not gzip through unchanged: check the
  // magic bytes first.
  std::string raw = ReadFile(path);
  if (raw.size() < 2 || raw[0] != '\x1f' || raw[1] != '\x8b') return std::nullopt;
  gzFile gz = gzopen(path.c_str(), "rb");
  if (gz == nullptr) return std::nullopt;
  std::string text;
  char buf[4096];
  int n;
  while ((n = gzread(gz, buf, sizeof buf)) > 0) text.append(buf, n);
  int err = 0;
  gzerror(gz, &err);
  // gzread can also return 0 on a stream cut short, so the error code must agree before the text
  // counts as complete.
  bool ok = n == 0 && err == Z_OK;
  gzclose(gz);
  if (!ok) return std::nullopt;
  return text;
}

std::vector<std::string> ListNames(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

}  // namespace vplog_test
