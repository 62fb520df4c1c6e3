#include "tallyscan_fixture.h"

#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

namespace e2e {
namespace {

std::vector<std::string> Argv(const std::vector<std::string>& args) {
  std::vector<std::string> argv = {TALLYSCAN_BIN};
  argv.insert(argv.end(), args.begin(), args.end());
  return argv;
}

}  // namespace

void TallyscanTest::SetUp() {
  // mkdtemp replaces the X characters in this string, so dir_ is set from it afterwards and stays
  // empty if the call fails, which TearDown() checks.
  std::string pattern = (std::filesystem::temp_directory_path() / "tallyscan-XXXXXX").string();
  ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
  dir_ = pattern;
}

void TallyscanTest::TearDown() {
  if (!dir_.empty()) std::filesystem::remove_all(dir_);
}

std::vector<std::string> TallyscanTest::Env(const std::vector<std::string>& env) const {
  std::vector<std::string> full_env = {"ZEL_STANDIN_RECORD=" + dir_ + "/calls"};
  const bool quiet_given = std::any_of(env.begin(), env.end(), [](const std::string& e) {
    return e.starts_with("ZEL_STANDIN_QUIET=");
  });
  if (!quiet_given) full_env.push_back("ZEL_STANDIN_QUIET=1");
  full_env.insert(full_env.end(), env.begin(), env.end());
  return full_env;
}

std::unique_ptr<Child> TallyscanTest::Start(const std::vector<std::string>& args,
                                            const std::vector<std::string>& env) {
  return std::make_unique<Child>(Argv(args), Env(env), dir_);
}

Outcome TallyscanTest::Tally(const std::vector<std::string>& args,
                             const std::vector<std::string>& env) {
  return Start(args, env)->Finish(std::chrono::seconds(20));
}

std::vector<std::string> TallyscanTest::Calls() const {
  // A file that does not exist yields an empty list, not an error.
  std::ifstream in(dir_ + "/calls");
  std::vector<std::string> calls;
  for (std::string line; std::getline(in, line);) calls.push_back(line);
  return calls;
}

std::string Usage(const std::string& program) {
  return "Usage: " + program + " [OPTIONS] [METRICS...]\n"
         "\n"
         "Options:\n"
         "  -h, --help          Show this help message and exit\n"
         "  -d <duration>       Sampling duration in microseconds (default: 1000)\n"
         "  -p <delay>          PTL delay in milliseconds (default: 10)\n"
         "  -s, --stream        Stream mode: loop sample+emit NDJSON until SIGTERM/SIGINT\n"
         "  -i, --interval <ms> Stream emit interval in milliseconds (default: 1000)\n"
         "\n"
         "Arguments:\n"
         "  METRICS             List of metric fields to collect\n"
         "\n"
         "Example:\n"
         "  " + program + " -d 2000 -p 20 metric1 metric2\n";
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  // Text after the last newline is dropped, so "a\nb" gives just "a" and a half-written line is
  // not counted.
  for (size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1)
    lines.push_back(text.substr(at, end - at));
  return lines;
}

}  // namespace e2e
