/*
 * Checks the help and usage text of commands at several depths of a tree, mostly as whole strings,
 * so that section order, blank lines and column widths are fixed. Some tests run the tree through
 * RunTree and read what it printed, others call UsageText or HelpText on one command. A run also
 * adds the builtins and the help flags to the tree, so a test that looks for those has to run it
 * first.
 */
#include "cli/help.h"

#include <gtest/gtest.h>

#include "run.h"

namespace cli {
namespace {

using cli_test::RunTree;

// root (persistent --node, --limit) > show (group) > item (runnable, flags of
// every type and a subcommand).
struct Tree {
  Command root{"tool", "a tool", "\n-----\n the tool \n-----\n"};
  Command* show;
  Command* item;
  Tree() {
    root.PersistentFlags().String("node", 0, nullptr, "127.0.0.1", "Remote node's address");
    root.PersistentFlags().Uint64("limit", 0, nullptr, 0, "Limit");
    show = &root.AddCommand("show", "show commands");
    // This text ends in two newlines and the root's in one, yet both are followed by a single
    // blank line before "Usage:". Trailing newlines are trimmed, while the root's leading one is
    // kept.
    item = &show->AddCommand("item", "show an item", "show one item\nin detail\n\n");
    // The defaults mix zero and other values because the help leaves out "(default ...)" for
    // false, 0 and the empty string. String defaults are quoted, numbers are not.
    FlagSet& f = item->Flags();
    f.Bool("json", 'j', nullptr, false, "Output in json");
    f.Bool("wide", 0, nullptr, true, "Wide rows");
    f.String("id", 'i', nullptr, "", "Specify id");
    f.String("severity", 's', nullptr, "all", "Severity (\"fatal\" or \"all\")");
    // The second line of a description is indented to the description column, and the default
    // follows the last line.
    f.Int64("threshold", 't', nullptr, -3, "Threshold\nsecond line");
    f.Float64("ratio", 0, nullptr, 0.25, "Ratio");
    f.Uint32("count", 0, nullptr, 0, "Count");
    // The handler makes item runnable, which adds the "[flags]" usage line. show has none and gets
    // only "[command]".
    item->SetHandler([](Command&, const std::vector<std::string>&) { return Status(); });
    item->AddCommand("all", "every item").SetHandler([](Command&, const std::vector<std::string>&) {
      return Status();
    });
  }
};

TEST(Help, Root) {
  Tree t;
  auto run = RunTree(t.root, {});
  // A root without a handler answers an empty command line with its help. Flags are sorted by long
  // name, so --limit comes before --node although it was defined later.
  EXPECT_EQ(run.out,
            "\n-----\n the tool \n-----\n"
            "\n"
            "Usage:\n"
            "  tool [command]\n"
            "\n"
            "Available Commands:\n"
            "  completion   Generate the autocompletion script for the specified shell\n"
            "  help         Help about any command\n"
            "  show         show commands\n"
            "\n"
            "Flags:\n"
            "  -h, --help           help for tool\n"
            "      --limit uint64   Limit\n"
            "      --node string    Remote node's address (default \"127.0.0.1\")\n"
            "\n"
            "Use \"tool [command] --help\" for more information about a command.\n");
}

TEST(Help, RunnableCommandWithSubcommands) {
  Tree t;
  auto run = RunTree(t.root, {"show", "item", "-h"});
  // Own and global flags are aligned separately: the left column is as wide as the longest entry
  // of its section, "-s, --severity string" in one and "--node string" or "--limit uint64" in the
  // other.
  EXPECT_EQ(run.out,
            "show one item\n"
            "in detail\n"
            "\n"
            "Usage:\n"
            "  tool show item [flags]\n"
            "  tool show item [command]\n"
            "\n"
            "Available Commands:\n"
            "  all   every item\n"
            "\n"
            "Flags:\n"
            "      --count uint32      Count\n"
            "  -h, --help              help for item\n"
            "  -i, --id string         Specify id\n"
            "  -j, --json              Output in json\n"
            "      --ratio float       Ratio (default 0.25)\n"
            "  -s, --severity string   Severity (\"fatal\" or \"all\") (default \"all\")\n"
            "  -t, --threshold int64   Threshold\n"
            "                          second line (default -3)\n"
            "      --wide              Wide rows (default true)\n"
            "\n"
            "Global Flags:\n"
            "      --limit uint64   Limit\n"
            "      --node string    Remote node's address (default \"127.0.0.1\")\n"
            "\n"
            "Use \"tool show item [command] --help\" for more information about a command.\n");
}

TEST(Help, LeafAndBuiltins) {
  Tree t;
  RunTree(t.root, {});  // adds the builtins and help flags
  // A command without children gets no command list and no closing hint. Flags of item such as
  // --json are missing because they are not persistent.
  EXPECT_EQ(UsageText(*t.item->FindChild("all")),
            "Usage:\n"
            "  tool show item all [flags]\n"
            "\n"
            "Flags:\n"
            "  -h, --help   help for all\n"
            "\n"
            "Global Flags:\n"
            "      --limit uint64   Limit\n"
            "      --node string    Remote node's address (default \"127.0.0.1\")\n");
  const std::string help = HelpText(*t.root.FindChild("help"));
  EXPECT_TRUE(
      help.starts_with("Help provides help for any command in the application.\n"
                       "Type \"tool help [path to command]\" for full details.\n\n"
                       "Usage:\n  tool help [command] [flags]\n\n"))
      << help;
  const std::string bash = HelpText(*t.root.FindChild("completion")->FindChild("bash"));
  EXPECT_NE(bash.find("\tsource <(tool completion bash)\n"), std::string::npos) << bash;
}

TEST(Help, ShortHelpStandsInForLongHelp) {
  Tree t;
  // No run came before, so this also shows that HelpText works on a tree without builtins.
  EXPECT_TRUE(HelpText(*t.show).starts_with("show commands\n\nUsage:\n  tool show [command]\n"));
}

TEST(Help, ShortFormTakenNearerIsNotShownOnTheInheritedFlag) {
  Command root("tool", "");
  root.PersistentFlags().String("node", 'n', nullptr, "", "node");
  Command& run = root.AddCommand("run", "run");
  run.Flags().Bool("num", 'n', nullptr, false, "num");
  // --node stays usable by its long name, so it is listed, but without the -n that now means
  // --num. With no handler and no children, run has nothing to list under "Usage:", and no --help
  // line appears because the tree was not run.
  EXPECT_EQ(UsageText(run),
            "Usage:\n\nFlags:\n  -n, --num   num\n\nGlobal Flags:\n      --node string   node\n");
}

}  // namespace
}  // namespace cli
