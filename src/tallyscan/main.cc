// tallyscan: samples GPU performance counters through the counter sampling
// library, once or as a stream of JSON lines.
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sys/stdout_watch.h"
#include "tallyscan/devices.h"
#include "tallyscan/exit_status.h"
#include "tallyscan/options.h"
#include "tallyscan/sampling.h"

namespace {

int Run(int argc, char** argv) {
  // The device check comes before any argument is read, -h included.
  if (const auto status = tallyscan::CheckDevices(std::cerr)) return *status;

  const std::string_view program = argc > 0 ? argv[0] : "";
  const std::vector<std::string_view> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  tallyscan::CommandLine line = tallyscan::ReadCommandLine(args);
  switch (line.action) {
    case tallyscan::CommandLine::Action::kHelp:
      std::cout << tallyscan::UsageText(program);
      return tallyscan::kExitOk;
    case tallyscan::CommandLine::Action::kFail:
      std::cerr << line.error << '\n';
      return tallyscan::kExitFailure;
    case tallyscan::CommandLine::Action::kSample:
      break;
  }
  return tallyscan::Sample(line.settings, std::cerr);
}

}  // namespace

int main(int argc, char** argv) {
  sys::StdoutWatch watch;
  const int status = Run(argc, argv);
  if (const std::optional<std::string> failure = watch.Finish()) {
    std::cerr << *failure << '\n';
    return tallyscan::kExitFailure;
  }
  return status;
}
