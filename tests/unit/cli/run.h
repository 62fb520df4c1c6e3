// Runs a command tree in-process and keeps what it printed.
#pragma once

#include <sstream>
#include <string>
#include <vector>

#include "cli/command.h"
#include "cli/execute.h"

namespace cli_test {

struct Run {
  int status;
  std::string out;
  std::string err;
};

inline Run RunTree(cli::Command& root, const std::vector<std::string>& args) {
  std::ostringstream out, err;
  int status = cli::Execute(root, args, out, err);
  return {status, out.str(), err.str()};
}

}  // namespace cli_test
