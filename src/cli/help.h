// The help and usage texts of a command.
//
// Usage:
//   <path> [flags]                  when the command has a handler
//   <path> [command]                when it has subcommands
//
// Available Commands:               subcommands by name, with their short help
// Flags:                            the command's own flags, by name
// Global Flags:                     persistent flags inherited from ancestors
// Use "<path> [command] --help" for more information about a command.
#pragma once

#include <string>

namespace cli {

class Command;

// The usage text; ends with a line break.
std::string UsageText(const Command& cmd);

// The long help (trailing white space trimmed), a blank line, the usage text.
std::string HelpText(const Command& cmd);

}  // namespace cli
