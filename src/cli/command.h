// The command tree: nested commands, each with its own flags and the
// persistent flags that its descendants inherit, an optional argument check
// and an optional handler. A command without a handler is a group: running
// it prints its help. See execute.h for how a command line is run.
//
// Errors: hooks, argument checks and handlers give a cli::Status (status.h);
// below them the value parsers (values.h) give a ParseError kind, from which
// the flag parser writes the Status's message.
#pragma once

#include <functional>
#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "cli/flag.h"
#include "cli/status.h"

namespace cli {

class Command;

// An argument check or a handler: the command being run and the positional
// words left after its name and its flags.
using Action = std::function<Status(Command& cmd, const std::vector<std::string>& args)>;
// The root's configuration hook, run with the command about to run.
using Hook = std::function<Status(Command& cmd)>;

class Command {
 public:
  // `name` is the word typed on the command line; the root's is the program
  // name. An empty long help falls back to the short one.
  Command(std::string name, std::string short_help, std::string long_help = {});
  Command(const Command&) = delete;
  Command& operator=(const Command&) = delete;

  // Adds a subcommand owned by this one and returns it. Two children of one
  // name throw std::logic_error.
  Command& AddCommand(std::string name, std::string short_help, std::string long_help = {});

  // Runs after the configuration hook and before the required-flag test.
  void SetCheck(Action check) { check_ = std::move(check); }
  void SetHandler(Action handler) { handler_ = std::move(handler); }
  // Only the root's hook is run: once, before the check of whichever runnable
  // command runs (the parser's own help and completion commands excepted).
  void SetConfigHook(Hook hook) { hook_ = std::move(hook); }

  FlagSet& Flags() { return local_; }                 // this command only
  FlagSet& PersistentFlags() { return persistent_; }  // this command and below

  // The flags valid on this command: its own, then the persistent flags of
  // its ancestors, nearest first. Null when there is none of that name.
  Flag* LookupFlag(std::string_view name) const;
  Flag* LookupShorthand(char shorthand) const;
  // Whether the flag is valid here and was on the command line; false for a
  // flag this command lacks.
  bool Given(std::string_view name) const;
  // How many distinct flags valid here were given, inherited ones included.
  int GivenCount() const;

  // Flags defined on this command (local and persistent), sorted by name.
  std::vector<const Flag*> OwnFlags() const;
  // Persistent flags of the ancestors not hidden by nearer ones, by name.
  std::vector<const Flag*> InheritedFlags() const;

  // From now on an error of this command prints only the "Error:" line;
  // on the root it does so for every command.
  void SilenceUsage() { usage_silenced_ = true; }
  bool usage_silenced() const { return usage_silenced_; }

  // The output and error streams of the current run.
  std::ostream& out() const;
  std::ostream& err() const;

  const std::string& name() const { return name_; }
  const std::string& short_help() const { return short_help_; }
  const std::string& long_help() const { return long_help_.empty() ? short_help_ : long_help_; }
  // The names from the root down, joined by blanks: "corvadm show gpu".
  std::string Path() const;
  Command* parent() const { return parent_; }
  Command& Root();
  const Command& Root() const;
  // Subcommands sorted by name.
  std::vector<Command*> Children() const;
  Command* FindChild(std::string_view name) const;
  bool HasChildren() const { return !children_.empty(); }
  bool Runnable() const { return static_cast<bool>(handler_); }
  // The words after the name in the usage line ("[command]" for help).
  const std::string& use_args() const { return use_args_; }
  // The parser's own help and completion commands.
  bool builtin() const { return builtin_; }

 private:
  friend class Executor;

  std::string name_;
  std::string short_help_;
  std::string long_help_;
  std::string use_args_;
  Command* parent_ = nullptr;
  std::vector<std::unique_ptr<Command>> children_;
  FlagSet local_;
  FlagSet persistent_;
  Action check_;
  Action handler_;
  Hook hook_;
  bool usage_silenced_ = false;
  bool builtin_ = false;
  std::ostream* out_ = nullptr;  // set on the root for a run
  std::ostream* err_ = nullptr;
};

}  // namespace cli
