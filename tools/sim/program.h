// What the simulated agent and exporter share as programs: the range check of
// their numeric flags and waiting for a stop signal (SIGINT, SIGTERM, SIGHUP or
// SIGQUIT). Their command lines are read by the command tree of src/cli.
#pragma once

#include <signal.h>

#include <string>
#include <vector>

#include "cli/command.h"

namespace sim {

// OK when the flag's value lies from `low` to `high`; otherwise an error that
// names the flag and the range.
cli::Status CheckRange(const std::string& flag, int value, int low, int high);

// OK when no word is left after the flags.
cli::Status CheckNoArguments(const std::vector<std::string>& args);

// Blocks the stop signals for every thread started later (call before
// starting any), so that WaitForStop alone receives them.
sigset_t BlockStopSignals();
void WaitForStop(const sigset_t& stop);

}  // namespace sim
