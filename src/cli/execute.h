// Running a command line over a command tree, in this order:
//  1. find the command from the leading words; a first word that names no
//     subcommand of the root fails at once (no usage, no hooks);
//  2. read the flags;
//  3. -h/--help, the help command, or a command without a handler: its help
//     on the output stream, status 0;
//  4. the root's configuration hook;
//  5. the command's argument check;
//  6. the required-flag test: "required flag(s) \"a\", \"b\" not set";
//  7. the handler.
// The parser's own commands (help, completion) skip steps 4 to 6.
// An error of steps 2 to 7 prints "Error: <message>" on the error stream,
// then the usage text unless the command silenced it; status 1. A Status::Exit
// ends the run with its own status and prints nothing.
//
// The root gains the parser's "help" command and a "completion" group with a
// "bash" command when it has subcommands; every command gains -h/--help.
// A tree is meant to run once: flag values and given bits are not reset.
#pragma once

#include <functional>
#include <iosfwd>
#include <string>
#include <vector>

namespace cli {

class Command;

// `args` are the words after the program name.
int Execute(Command& root, const std::vector<std::string>& args, std::ostream& out,
            std::ostream& err);

// What a process run does when some of its standard output did not arrive:
// takes the run's status and the failure ("write /dev/stdout: no space left
// on device") and gives the process's status.
using LostOutput = std::function<int(int status, const std::string& failure)>;

// "Error: <failure>" on standard error; status 1.
int FailOnLostOutput(int status, const std::string& failure);

// The process form: argv[0] is skipped; std::cout and std::cerr. Standard
// output is flushed at the end; when any of it did not arrive, on_lost_output
// gives the status. A reader that has gone still ends the process by SIGPIPE.
int Execute(Command& root, int argc, char** argv,
            const LostOutput& on_lost_output = FailOnLostOutput);

}  // namespace cli
