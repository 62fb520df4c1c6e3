/*
 * Builds the help of one command as a single string, from its long text through its subcommands to
 * its flags. Both tables are laid out in two passes: the first finds the widest left column, the
 * second pads each row to that width plus three blanks. Sections with nothing to list are left out
 * together with their headings.
 */
#include "cli/help.h"

#include <algorithm>
#include <vector>

#include "cli/command.h"

namespace cli {
namespace {

std::string DefaultNote(const Flag& flag) {
  const std::string& def = flag.DefaultText();
  // The test is on the text, so a string flag whose default is the word "0" or "false" gets no
  // note either.
  if (def.empty() || def == "false" || def == "0") return "";
  return " (default " + (flag.type() == FlagType::kString ? Quote(def) : def) + ")";
}

// One line per flag: "  -i, --id string   Specify GPU id", the help texts
// aligned in one column; further lines of a help text are indented to it.
std::string FlagLines(const Command& cmd, const std::vector<const Flag*>& flags) {
  std::vector<std::string> heads;
  size_t width = 0;
  for (const Flag* f : flags) {
    // The short form is shown only if looking it up on this command leads back to this very flag;
    // otherwise the user would be told a letter that sets something else or nothing.
    bool shorthand = f->shorthand() != '\0' && cmd.LookupShorthand(f->shorthand()) == f;
    std::string head = shorthand ? std::string("  -") + f->shorthand() + ", " : "      ";
    head += "--" + f->name();
    if (!f->is_bool()) head += std::string(" ") + f->TypeName();
    width = std::max(width, head.size());
    heads.push_back(std::move(head));
  }
  std::string text;
  for (size_t i = 0; i < flags.size(); ++i) {
    std::string help = flags[i]->usage() + DefaultNote(*flags[i]);
    std::string indent(width + 3, ' ');
    // Resuming at p + 1 starts in the blanks just inserted, so the same break is not found twice.
    // With a widest head of 20, each further line gets 23 blanks.
    for (size_t p = help.find('\n'); p != std::string::npos; p = help.find('\n', p + 1)) {
      help.insert(p + 1, indent);
    }
    text += heads[i] + std::string(width + 3 - heads[i].size(), ' ') + help + "\n";
  }
  return text;
}

std::string CommandLines(const std::vector<Command*>& children) {
  size_t width = 0;
  for (const Command* c : children) width = std::max(width, c->name().size());
  std::string text;
  for (const Command* c : children) {
    text +=
        "  " + c->name() + std::string(width + 3 - c->name().size(), ' ') + c->short_help() + "\n";
  }
  return text;
}

std::string TrimTrailingSpace(std::string text) {
  while (!text.empty() && (text.back() == ' ' || text.back() == '\n' || text.back() == '\t' ||
                           text.back() == '\r')) {
    text.pop_back();
  }
  return text;
}

}  // namespace

std::string UsageText(const Command& cmd) {
  std::string path = cmd.Path();
  std::string text = "Usage:\n";
  if (cmd.Runnable()) {
    text += "  " + path + (cmd.use_args().empty() ? "" : " " + cmd.use_args()) + " [flags]\n";
  }
  if (cmd.HasChildren()) text += "  " + path + " [command]\n";
  if (cmd.HasChildren()) text += "\nAvailable Commands:\n" + CommandLines(cmd.Children());
  if (auto own = cmd.OwnFlags(); !own.empty()) text += "\nFlags:\n" + FlagLines(cmd, own);
  if (auto inherited = cmd.InheritedFlags(); !inherited.empty()) {
    text += "\nGlobal Flags:\n" + FlagLines(cmd, inherited);
  }
  if (cmd.HasChildren()) {
    text += "\nUse \"" + path + " [command] --help\" for more information about a command.\n";
  }
  return text;
}

std::string HelpText(const Command& cmd) {
  std::string about = TrimTrailingSpace(cmd.long_help());
  return (about.empty() ? "" : about + "\n\n") + UsageText(cmd);
}

}  // namespace cli
