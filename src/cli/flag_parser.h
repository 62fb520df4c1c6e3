// Reading flags from the words of a command line, against the flags valid on
// one command: --name, --name=value, --name value, -n, -n value, -nvalue,
// -n=value, clusters of value-less short flags (-abc, the last one may take
// a value), and "--", after which every word is positional. Only bool flags
// go without a value word; a value word may itself begin with "-".
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "cli/status.h"

namespace cli {

class Command;

// Sets the flags found in `words` on `cmd` and appends the other words, in
// order, to *positionals. The first bad flag ends the parse with the
// parser's message ("unknown flag: --x", "flag needs an argument: --id",
// "invalid argument \"1.5\" for \"-t, --threshold\" flag: invalid syntax").
Status ParseFlags(Command& cmd, const std::vector<std::string>& words,
                  std::vector<std::string>* positionals);

// How many words the flag at words[i] occupies as `cmd` reads it: 2 when it
// takes the next word as its value, else 1 (unknown flags included). Used to
// step over flag values while looking for command names.
size_t FlagWords(const Command& cmd, const std::vector<std::string>& words, size_t i);

}  // namespace cli
