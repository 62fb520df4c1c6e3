/*
 * Keeps one host for the whole process, whose root folder and log carry over from test to test.
 * Reset clears the rest of the root and marks the log's current size; LogText returns what was
 * written past that mark.
 */
#include "support/test_host.h"

#include <filesystem>
#include <stdexcept>

#include "vitalprobe/log/log.h"

namespace vpnet_test {

namespace fs = std::filesystem;

namespace {

const std::chrono::system_clock::time_point kNow{std::chrono::seconds(1741083072)};

}  // namespace

TestHost::TestHost() {
  root = root_.path();
  now = kNow;
}

TestHost& TestHost::Get() {
  // Made before the log, so that it outlives the log, which refers to it.
  static TestHost host;
  [[maybe_unused]] static const bool installed = [] {
    vitalprobe::log::Init(host);  // "/var/log/" below the root
    return true;
  }();
  return host;
}

void TestHost::Reset() {
  for (const auto& entry : fs::directory_iterator(root_.path())) {
    // The log file lies under var, so that folder stays, along with whatever else was written
    // there.
    if (entry.path().filename() != "var") fs::remove_all(entry.path());
  }
  fs::create_directories(Path("/tmp"));
  vars.clear();
  hostname = "node-1";
  home.clear();
  now = kNow;
  std::error_code ec;
  log_offset_ = fs::file_size(Path("/var/log/vitalprobe.log"), ec);
  if (ec) log_offset_ = 0;
}

void TestHost::Write(std::string_view fixed, const std::string& content) const {
  std::string path = Path(fixed);
  fs::create_directories(fs::path(path).parent_path());
  WriteFile(path, content);
}

std::string TestHost::LogText() const {
  std::string all = ReadFile(Path("/var/log/vitalprobe.log"));
  // A log now shorter than the mark is returned whole, because substr throws when its start is
  // past the end.
  return log_offset_ <= all.size() ? all.substr(log_offset_) : all;
}

}  // namespace vpnet_test
