/*
 * Takes a command line from its words to an exit status. Executor first completes the tree with
 * the builtins and help flags, then Find splits the words into a command and the rest, and
 * ParseFlags separates flags from positional arguments. Hook, check, flag test and handler follow,
 * each able to stop the run with a Status that Finish turns into output and an exit code. For the
 * length of a run the root holds the caller's streams, and the process form adds a watch on
 * standard output.
 */
#include "cli/execute.h"

#include <algorithm>
#include <iostream>
#include <optional>

#include "cli/command.h"
#include "cli/completion.h"
#include "cli/flag_parser.h"
#include "cli/help.h"
#include "sys/ascii.h"
#include "sys/stdout_watch.h"

namespace cli {
namespace {

// Levenshtein distance in a single row: after round i, row[j] is the distance between the first i
// characters of a and the first j of b. The variable diagonal keeps the previous round's row[j -
// 1], which has been overwritten by then. "shwo" and "show" are 2 apart, since swapping two
// letters costs two edits.
size_t EditDistance(std::string_view a, std::string_view b) {
  std::vector<size_t> row(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    size_t diagonal = row[0];
    row[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

// "unknown command \"shwo\" for \"corvadm\"", then the subcommands of `cmd`
// that lie within two edits of the word or begin with it, letter case ignored.
std::string UnknownCommand(const Command& cmd, const std::string& word) {
  std::string message = "unknown command " + Quote(word) + " for " + Quote(cmd.Path());
  std::string typed = sys::ToLowerAscii(word);
  std::string suggestions;
  for (const Command* child : cmd.Children()) {
    std::string name = sys::ToLowerAscii(child->name());
    // The prefix test catches shortened words that the distance misses: "comp" is six edits from
    // "completion" but begins it. An empty word is a prefix of every name, so it is left to the
    // distance alone.
    if (EditDistance(typed, name) <= 2 || (!typed.empty() && name.starts_with(typed))) {
      suggestions += "\t" + child->name() + "\n";
    }
  }
  if (!suggestions.empty()) message += "\n\nDid you mean this?\n" + suggestions;
  return message;
}

// The command named by the leading words of `words`, the words left for its
// flags and positional arguments, and the first word that named no
// subcommand (null when there was none before "--").
struct Found {
  Command* cmd;
  std::vector<std::string> rest;
  const std::string* stray = nullptr;
};

Found Find(Command& root, const std::vector<std::string>& words) {
  Found found{&root, {}};
  size_t i = 0;
  while (i < words.size() && words[i] != "--") {
    const std::string& word = words[i];
    // A flag may stand before a subcommand's name. Its n words go to rest together, so that a
    // separate value is not tried as a name: if "--host a" spans two words in "--host a show",
    // "show" is tried next. FlagWords must give at least 1, or the loop would not advance. A lone
    // "-" is tried as a name.
    if (word.size() > 1 && word[0] == '-') {
      size_t n = FlagWords(*found.cmd, words, i);
      found.rest.insert(found.rest.end(), words.begin() + static_cast<std::ptrdiff_t>(i),
                        words.begin() + static_cast<std::ptrdiff_t>(i + n));
      i += n;
      continue;
    }
    Command* child = found.cmd->FindChild(word);
    if (child == nullptr) {
      // Points into the caller's words, which must outlive the Found.
      found.stray = &word;
      break;
    }
    found.cmd = child;
    ++i;
  }
  // The stray word, or the "--" itself, goes along with all that follows it, in the order typed.
  found.rest.insert(found.rest.end(), words.begin() + static_cast<std::ptrdiff_t>(i), words.end());
  return found;
}

// A stray word below the root may be a positional argument, and so may any word of a root without
// subcommands; neither is refused here.
bool UnknownAtRoot(const Found& found) {
  return found.stray != nullptr && found.cmd->parent() == nullptr && found.cmd->HasChildren();
}

Status RequiredFlags(const Command& cmd) {
  std::vector<const Flag*> flags = cmd.OwnFlags();
  for (const Flag* f : cmd.InheritedFlags()) flags.push_back(f);
  // Own and inherited flags are each sorted already, but joined they are not, and the message
  // lists names in order.
  std::sort(flags.begin(), flags.end(),
            [](const Flag* a, const Flag* b) { return a->name() < b->name(); });
  std::string missing;
  for (const Flag* f : flags) {
    // The separator closes one quote and opens the next; the text around the list supplies the
    // outer pair, so a and b come out as "a", "b".
    if (f->required() && !f->given()) missing += (missing.empty() ? "" : "\", \"") + f->name();
  }
  if (missing.empty()) return Status();
  return Status::Error("required flag(s) \"" + missing + "\" not set");
}

void AddHelpFlags(Command& cmd) {
  // A help flag that the program defined, here or as a persistent flag above, is kept, and -h is
  // left to a flag that already has it. On a repeated run the lookup finds the flag added before,
  // so Define does not throw.
  if (cmd.LookupFlag("help") == nullptr) {
    char shorthand = cmd.LookupShorthand('h') == nullptr ? 'h' : '\0';
    cmd.Flags().Bool("help", shorthand, nullptr, false, "help for " + cmd.name());
  }
  for (Command* child : cmd.Children()) AddHelpFlags(*child);
}

bool HelpRequested(const Command& cmd) {
  const Flag* help = cmd.LookupFlag("help");
  // The program's own help flag may have another type, and Get<bool> would throw on it.
  return help != nullptr && help->is_bool() && help->Get<bool>();
}

// The help command: the help of the command that `topic` names.
Status ShowHelp(Command& self, const std::vector<std::string>& topic) {
  Command& root = self.Root();
  Found found = Find(root, topic);
  if (UnknownAtRoot(found)) {
    self.err() << "Error: unknown help topic " << Quote(*found.stray) << "\n"
               << "Run '" << root.Path() << " --help' for usage.\n";
    // The message is already printed; an exit status keeps Finish from adding a second one and the
    // usage text.
    return Status::Exit(1);
  }
  // Only a stray word at the root is an error; further down it is ignored, and the deepest command
  // found is shown.
  self.out() << HelpText(*found.cmd);
  return Status();
}

Status PrintBashCompletion(Command& self, const std::vector<std::string>&) {
  self.out() << BashCompletion(self.Root());
  return Status();
}

}  // namespace

// Runs one command line; a friend of Command for the hooks and the builtins.
class Executor {
 public:
  Executor(Command& root, std::ostream& out, std::ostream& err)
      : root_(root), saved_out_(root.out_), saved_err_(root.err_) {
    root_.out_ = &out;
    root_.err_ = &err;
  }
  // Restoring the saved streams lets a handler run the same tree again without losing the outer
  // run's streams.
  ~Executor() {
    root_.out_ = saved_out_;
    root_.err_ = saved_err_;
  }
  Executor(const Executor&) = delete;
  Executor& operator=(const Executor&) = delete;

  int Run(const std::vector<std::string>& args) {
    // The order matters: builtins come before the help flags so that they get --help too, and both
    // come before Find, which needs the finished tree.
    AddBuiltins();
    AddHelpFlags(root_);
    Found found = Find(root_, args);
    if (UnknownAtRoot(found)) {
      root_.err() << "Error: " << UnknownCommand(root_, *found.stray) << "\n"
                  << "Run '" << root_.Path() << " --help' for usage.\n";
      return 1;
    }
    Command& cmd = *found.cmd;
    std::vector<std::string> positionals;
    if (Status s = ParseFlags(cmd, found.rest, &positionals); !s.ok()) return Finish(cmd, s);
    if (HelpRequested(cmd) || !cmd.Runnable()) {
      cmd.out() << HelpText(cmd);
      return 0;
    }
    if (!cmd.builtin()) {
      if (Status s = Prepare(cmd, positionals); !s.ok()) return Finish(cmd, s);
    }
    return Finish(cmd, cmd.handler_(cmd, positionals));
  }

 private:
  // The steps between the flags and the handler of a program's command.
  Status Prepare(Command& cmd, const std::vector<std::string>& positionals) {
    if (root_.hook_) {
      if (Status s = root_.hook_(cmd); !s.ok()) return s;
    }
    if (cmd.check_) {
      if (Status s = cmd.check_(cmd, positionals); !s.ok()) return s;
    }
    // The given marks are read after the hook and the check, so a value that either stores through
    // Flag::Set satisfies the test.
    return RequiredFlags(cmd);
  }

  int Finish(const Command& cmd, const Status& s) {
    if (s.ok() || s.is_exit()) return s.exit_code();
    cmd.err() << "Error: " << s.message() << "\n";
    // Read after the failure, so a handler can call SilenceUsage once it accepts its arguments and
    // keep the usage text off later errors.
    if (!cmd.usage_silenced() && !root_.usage_silenced()) cmd.err() << UsageText(cmd) << "\n";
    return 1;
  }

  void AddBuiltins() {
    // A help child would make HasChildren true, and UnknownAtRoot would then refuse the positional
    // words of a program without subcommands.
    if (!root_.HasChildren()) return;
    const std::string program = root_.name();
    // A command of this name defined by the program takes precedence; the test also keeps a second
    // run from adding the builtin twice, which would throw.
    if (root_.FindChild("help") == nullptr) {
      Command& help =
          root_.AddCommand("help", "Help about any command",
                           "Help provides help for any command in the application.\nType \"" +
                               program + " help [path to command]\" for full details.");
      help.builtin_ = true;
      help.use_args_ = "[command]";
      help.SetHandler(ShowHelp);
    }
    if (root_.FindChild("completion") == nullptr) {
      Command& completion = root_.AddCommand(
          "completion", "Generate the autocompletion script for the specified shell",
          "Generate the autocompletion script for " + program +
              " for the specified shell.\nSee each sub-command's help for how to use the script.");
      Command& bash = completion.AddCommand(
          "bash", "Generate the autocompletion script for bash",
          "Generate the autocompletion script for the bash shell.\n\n"
          "To load completions in the current shell session:\n\n\tsource <(" +
              program +
              " completion bash)\n\n"
              "To load them in every new session, write the output to a file that bash reads\n"
              "at start-up, such as /etc/bash_completion.d/" +
              program + ".\n");
      for (Command* c : {&completion, &bash}) c->builtin_ = true;
      bash.SetHandler(PrintBashCompletion);
    }
  }

  Command& root_;
  std::ostream* saved_out_;
  std::ostream* saved_err_;
};

int Execute(Command& root, const std::vector<std::string>& args, std::ostream& out,
            std::ostream& err) {
  return Executor(root, out, err).Run(args);
}

// Ignores the run's own status: even a success becomes 1 when output was lost.
int FailOnLostOutput(int, const std::string& failure) {
  std::cerr << "Error: " << failure << "\n";
  return 1;
}

int Execute(Command& root, int argc, char** argv, const LostOutput& on_lost_output) {
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  sys::StdoutWatch watch;
  int status = Execute(root, args, std::cout, std::cerr);
  // The handler of lost output gets the run's status as well, so it can keep an earlier failure
  // instead of replacing it.
  if (std::optional<std::string> failure = watch.Finish()) status = on_lost_output(status, *failure);
  return status;
}

}  // namespace cli
