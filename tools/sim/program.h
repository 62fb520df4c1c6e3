// What the simulated agent and exporter share as programs: reading their
// command line ("--name value", "--name=value", -h/--help) and waiting for
// SIGINT or SIGTERM.
#pragma once

#include <signal.h>

#include <optional>
#include <string>
#include <vector>

namespace sim {

struct Flag {
  std::string name;  // "--port"
  std::string value;
};

// Reads argv into `flags`. False when the program is to end at once with
// *exit_status: 0 after printing `help` for -h/--help, 2 after a usage error.
bool ReadCommandLine(int argc, char** argv, const char* program, const char* help,
                     std::vector<Flag>* flags, int* exit_status);

// A decimal number from `low` to `high`, or nothing.
std::optional<int> ParseNumber(const std::string& text, int low, int high);

// Prints "<program>: <why>" and a pointer to --help on stderr; returns 2.
int UsageError(const char* program, const std::string& why);

// Blocks SIGINT and SIGTERM for every thread started later (call before
// starting any), so that WaitForStop alone receives them.
sigset_t BlockStopSignals();
void WaitForStop(const sigset_t& stop);

}  // namespace sim
