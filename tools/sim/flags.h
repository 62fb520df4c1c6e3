// The command-line reading that the simulated agent and exporter share:
// "--name value" and "--name=value" pairs, and -h/--help.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace sim {

struct Flag {
  std::string name;  // "--port"
  std::string value;
};

// The flags of argv in order; `help` is set when -h or --help is among
// them. False with the reason when a flag lacks its value.
bool ReadFlags(int argc, char** argv, std::vector<Flag>* out, bool* help, std::string* error);

// A decimal number from `low` to `high`, or nothing.
std::optional<int> ParseNumber(const std::string& text, int low, int high);

// Prints "<program>: <why>" and a pointer to --help on stderr; returns 2.
int UsageError(const char* program, const std::string& why);

}  // namespace sim
