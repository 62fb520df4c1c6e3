// The command-line parser on argument vectors: the first byte chooses the
// command tree, the rest is the words, separated by NUL bytes. Handlers and
// the configuration hook are replaced, so a run parses and checks but touches
// neither the network nor files. Properties: the status is 0 or 1; an error
// prints "Error: " first and a success nothing on the error stream; a handler
// runs only with every required flag given, and each given flag's value text
// reads back as its value.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>

#include "cli/command.h"

namespace fuzz {

// Builds a fresh tree: flag values live in it, so one tree serves one run.
using TreeBuilder = std::function<std::unique_ptr<cli::Command>()>;

// A tree of the parser's own, with every flag type, short forms, persistent
// flags shadowed below, a required flag, an argument check and a group.
std::unique_ptr<cli::Command> GenericTree();

// One fuzz input over `trees` (not empty).
int RunCommandLine(std::span<const TreeBuilder> trees, const uint8_t* data, size_t size);

}  // namespace fuzz
