// Binding a command family's options to its actions: a family keeps its flag
// values in an options struct of its own, and its checks and handlers take
// that struct explicitly instead of reading flags back by name.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "cli/command.h"

namespace cli {

// A check or handler of a family: the command, its positional words and the
// family's options.
template <class Options>
using FamilyAction = Status (*)(Command& cmd, const std::vector<std::string>& args,
                                Options& opts);

// The action that runs fn with the options, which it keeps alive.
template <class Options>
Action Bind(std::shared_ptr<Options> opts, FamilyAction<Options> fn) {
  return [opts = std::move(opts), fn](Command& cmd, const std::vector<std::string>& args) {
    return fn(cmd, args, *opts);
  };
}

}  // namespace cli
