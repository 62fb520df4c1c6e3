/*
 * Writes a bash function that derives the command path from the words before the cursor and offers
 * what is valid there. Walk lists the tree once; each command below the root then gives a pattern
 * to the script's first case statement, and every command gives a word list to the second. Both
 * take their paths from Key, so a path built by the loop finds its word list.
 */
#include "cli/completion.h"

#include <vector>

#include "cli/command.h"

namespace cli {
namespace {

// Command and flag names hold no blanks, quotes or "=" (the tree refuses
// them), so they can stand inside double quotes; only what bash would expand
// there is escaped.
std::string ShellQuoted(const std::string& text) {
  std::string q = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\' || c == '$' || c == '`') q += '\\';
    q += c;
  }
  return q + "\"";
}

// Turns everything but ASCII letters and digits into '_', as the result must be a bash function
// name: "my-tool" gives "__my_tool_complete".
std::string FunctionName(const std::string& program) {
  std::string name = "__";
  for (char c : program) {
    bool word = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    name += word ? c : '_';
  }
  return name + "_complete";
}

// The path below the root, "/show/gpu"; "" for the root.
std::string Key(const Command& cmd) {
  return cmd.parent() == nullptr ? "" : Key(*cmd.parent()) + "/" + cmd.name();
}

std::string Candidates(const Command& cmd) {
  std::string words;
  auto add = [&words](const std::string& w) { words += (words.empty() ? "" : " ") + w; };
  for (const Command* child : cmd.Children()) add(child->name());
  for (const auto& flags : {cmd.OwnFlags(), cmd.InheritedFlags()}) {
    for (const Flag* f : flags) {
      add("--" + f->name());
      if (f->shorthand() != '\0') add(std::string("-") + f->shorthand());
    }
  }
  return words;
}

void Walk(const Command& cmd, std::vector<const Command*>* all) {
  all->push_back(&cmd);
  for (const Command* child : cmd.Children()) Walk(*child, all);
}

}  // namespace

std::string BashCompletion(const Command& root) {
  std::vector<const Command*> all;
  Walk(root, &all);
  const std::string fn = FunctionName(root.name());

  std::string paths;
  for (const Command* c : all) {
    // The root's key is "", the value path starts with; the loop puts "/" before each word, so a
    // pattern for it could never match.
    if (c != &root) paths += (paths.empty() ? "" : "|") + ShellQuoted(Key(*c));
  }
  std::string script = "# bash completion for " + root.name() + "\n" + fn + "() {\n" +
                       "    local cur=\"${COMP_WORDS[COMP_CWORD]}\" path=\"\" i\n" +
                       "    for ((i = 1; i < COMP_CWORD; i++)); do\n" +
                       "        case \"${path}/${COMP_WORDS[i]}\" in\n";
  // Words that extend no known path, such as flags and arguments, leave path as it is. Without
  // subcommands the branch is left out, because bash rejects an empty pattern.
  if (!paths.empty()) script += "            " + paths + ") path=\"${path}/${COMP_WORDS[i]}\" ;;\n";
  script +=
      "        esac\n"
      "    done\n"
      "    local words\n"
      "    case \"${path}\" in\n";
  for (const Command* c : all) {
    script +=
        "        " + ShellQuoted(Key(*c)) + ") words=" + ShellQuoted(Candidates(*c)) + " ;;\n";
  }
  // With "-o default", bash falls back to file names when no candidate matches.
  script +=
      "    esac\n"
      "    COMPREPLY=($(compgen -W \"${words}\" -- \"${cur}\"))\n"
      "}\n"
      "complete -o default -F " +
      fn + " " + ShellQuoted(root.name()) + "\n";
  return script;
}

}  // namespace cli
