// A bash completion script for a command tree: after the words that name a
// command, it offers that command's subcommands and flags.
#pragma once

#include <string>

namespace cli {

class Command;

std::string BashCompletion(const Command& root);

}  // namespace cli
