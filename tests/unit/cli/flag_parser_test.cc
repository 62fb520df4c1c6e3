/*
 * Tests flag parsing and the rules for defining and finding flags on a tree of commands. The table
 * tests build a fresh Tree per row, because values and given marks stay on the Flag objects, then
 * pass the row's words to ParseFlags or FlagWords and compare a rendered state, an error message
 * or a word count. The FlagSet and Command tests build small trees by hand and check bound
 * variables, refused definitions and which flag a name or short form reaches from a nested
 * command.
 */
#include "cli/flag_parser.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

#include "cli/command.h"

namespace cli {
namespace {

// A command with one flag of each kind, and a parent that makes one flag
// persistent.
struct Tree {
  Command root{"tool", "a tool"};
  Command* cmd;
  Tree() {
    // Defined on the root only, so a row that sets --node through cmd shows that parsing reaches
    // inherited flags.
    root.PersistentFlags().String("node", 0, nullptr, "local", "node address");
    cmd = &root.AddCommand("run", "run it");
    FlagSet& f = cmd->Flags();
    f.Bool("all", 'a', nullptr, false, "all");
    f.Bool("brief", 'b', nullptr, false, "brief");
    f.Bool("color", 'c', nullptr, false, "color");
    // Short letters do not follow the long names here: -s sets --name, while -n sets --count.
    f.String("name", 's', nullptr, "", "name");
    f.Uint32("count", 'n', nullptr, 0, "count");
    f.Int64("threshold", 't', nullptr, 0, "threshold");
    f.Float64("ratio", 0, nullptr, 0, "ratio");
  }
};

// "all=true name=x | p1,p2": the given flags by name with their values, then
// the positional words.
std::string State(const Command& cmd, const std::vector<std::string>& positionals) {
  std::string state;
  // Own flags come before inherited ones, and the expected strings depend on that order.
  for (const auto& flags : {cmd.OwnFlags(), cmd.InheritedFlags()}) {
    for (const Flag* f : flags) {
      // Defaults stay out of the text because only given flags are written; --all=false was given,
      // so it still shows as "all=false".
      if (f->given()) state += f->name() + "=" + f->ValueText() + " ";
    }
  }
  state += "|";
  // The first word follows a blank and later ones a comma, so an empty word stays visible: {""}
  // gives "| " where no words give "|".
  for (size_t i = 0; i < positionals.size(); ++i) state += (i ? "," : " ") + positionals[i];
  return state;
}

TEST(ParseFlags, Forms) {
  struct Case {
    std::vector<std::string> args;
    std::string state;
  };
  // A string flag takes the next word whatever it looks like, so -s --all stores "--all". A bool
  // takes a value only after '=', so --all false leaves "false" as a positional. In a cluster the
  // first flag that needs a value ends the letters: -absx sets a and b, then gives "x" to s. The
  // first "--" ends the flags and is dropped; a second one is a positional.
  const Case cases[] = {
      {{}, "|"},
      {{"--name=x"}, "name=x |"},
      {{"--name", "x"}, "name=x |"},
      {{"--name="}, "name= |"},
      {{"--name", ""}, "name= |"},
      {{"--name", "-x"}, "name=-x |"},
      {{"--name=a=b"}, "name=a=b |"},
      {{"-s", "x"}, "name=x |"},
      {{"-sx"}, "name=x |"},
      {{"-s=x"}, "name=x |"},
      {{"-s="}, "name= |"},
      {{"-s", "--all"}, "name=--all |"},
      {{"--all"}, "all=true |"},
      {{"--all=false"}, "all=false |"},
      {{"--all", "false"}, "all=true | false"},
      {{"-a=false"}, "all=false |"},
      {{"-abc"}, "all=true brief=true color=true |"},
      {{"-ab", "-c"}, "all=true brief=true color=true |"},
      {{"-abs", "x"}, "all=true brief=true name=x |"},
      {{"-absx"}, "all=true brief=true name=x |"},
      {{"-n", "0x10", "-t-3"}, "count=16 threshold=-3 |"},
      {{"--ratio=1.5"}, "ratio=1.5 |"},
      {{"--ratio", "-inf"}, "ratio=-Inf |"},
      {{"--node", "remote"}, "node=remote |"},
      {{"--name=x", "--name=y"}, "name=y |"},
      {{"p1", "--all", "p2"}, "all=true | p1,p2"},
      {{"-"}, "| -"},
      {{""}, "| "},
      {{"--", "--all", "-s"}, "| --all,-s"},
      {{"--all", "--", "--"}, "all=true | --"},
  };
  for (const Case& c : cases) {
    Tree t;
    std::vector<std::string> positionals;
    Status s = ParseFlags(*t.cmd, c.args, &positionals);
    EXPECT_TRUE(s.ok()) << testing::PrintToString(c.args) << ": " << s.message();
    EXPECT_EQ(State(*t.cmd, positionals), c.state) << testing::PrintToString(c.args);
  }
}

TEST(ParseFlags, Errors) {
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  // A missing argument is reported with the flag as typed, a bad value with the flag as defined:
  // -n -1 names "-n, --count". The bad text is quoted and escaped, so x"y appears as "x\"y".
  // 4294967296 is 2^32, one more than a uint32 holds.
  const Case cases[] = {
      {{"--bogus"}, "unknown flag: --bogus"},
      {{"--bogus=1"}, "unknown flag: --bogus"},
      {{"-x"}, "unknown shorthand flag: 'x' in -x"},
      {{"-abx"}, "unknown shorthand flag: 'x' in -abx"},
      {{"---all"}, "bad flag syntax: ---all"},
      {{"--=x"}, "bad flag syntax: --=x"},
      {{"--name"}, "flag needs an argument: --name"},
      {{"-s"}, "flag needs an argument: 's' in -s"},
      {{"-as"}, "flag needs an argument: 's' in -as"},
      {{"--all=maybe"}, "invalid argument \"maybe\" for \"-a, --all\" flag: invalid syntax"},
      {{"--all="}, "invalid argument \"\" for \"-a, --all\" flag: invalid syntax"},
      {{"-n", "4294967296"},
       "invalid argument \"4294967296\" for \"-n, --count\" flag: value out of range"},
      {{"-n", "-1"}, "invalid argument \"-1\" for \"-n, --count\" flag: invalid syntax"},
      {{"-t1.5"}, "invalid argument \"1.5\" for \"-t, --threshold\" flag: invalid syntax"},
      {{"--ratio=1e999"}, "invalid argument \"1e999\" for \"--ratio\" flag: value out of range"},
      {{"--ratio", "x\"y"}, "invalid argument \"x\\\"y\" for \"--ratio\" flag: invalid syntax"},
  };
  for (const Case& c : cases) {
    Tree t;
    std::vector<std::string> positionals;
    Status s = ParseFlags(*t.cmd, c.args, &positionals);
    EXPECT_EQ(s.message(), c.message) << testing::PrintToString(c.args);
    EXPECT_EQ(s.ok(), c.message.empty()) << testing::PrintToString(c.args);
  }
}

TEST(ParseFlags, FailedValueLeavesFlagUntouched) {
  Tree t;
  std::vector<std::string> positionals;
  // Words are applied as they are read and not rolled back: --count=7 is stored before --count=x
  // fails, so the flag keeps 7.
  ASSERT_FALSE(ParseFlags(*t.cmd, {"--count=7", "--count=x"}, &positionals).ok());
  const Flag* count = t.cmd->LookupFlag("count");
  EXPECT_TRUE(count->given());
  EXPECT_EQ(count->Get<uint32_t>(), 7u);
  ASSERT_FALSE(ParseFlags(*t.cmd, {"--threshold=1.5"}, &positionals).ok());
  // A flag whose only value was refused must not count as given either.
  EXPECT_FALSE(t.cmd->Given("threshold"));
}

TEST(FlagWords, StepsOverValueWords) {
  struct Case {
    std::vector<std::string> args;
    size_t words;
  };
  // The result is 2 when the flag's value is the next word and 1 otherwise. -as x gives 2 because
  // s ends the cluster without a value. An unknown flag counts as one word, and so does --name
  // with nothing after it, so the count does not pass the end of the words.
  const Case cases[] = {
      {{"--name", "x"}, 2},  {{"--name=x", "y"}, 1}, {{"--all", "x"}, 1}, {{"-s", "x"}, 2},
      {{"-sx", "y"}, 1},     {{"-as", "x"}, 2},      {{"-a", "x"}, 1},    {{"-a=1", "x"}, 1},
      {{"--bogus", "x"}, 1}, {{"-z", "x"}, 1},       {{"--name"}, 1},     {{"--node", "x"}, 2},
  };
  for (const Case& c : cases) {
    Tree t;
    EXPECT_EQ(FlagWords(*t.cmd, c.args, 0), c.words) << testing::PrintToString(c.args);
  }
}

TEST(FlagSet, BindsTargetsAndDefaults) {
  Command cmd("tool", "");
  std::string shared = "stale";
  cmd.Flags().String("id", 'i', &shared, "", "id");
  EXPECT_EQ(shared, "");  // the default is written at definition
  std::vector<std::string> positionals;
  ASSERT_TRUE(ParseFlags(cmd, {"-i", "abc"}, &positionals).ok());
  EXPECT_EQ(shared, "abc");
  EXPECT_EQ(cmd.LookupFlag("id")->Get<std::string>(), "abc");
  // Get compares the requested type with the flag's own and throws on a mismatch instead of
  // converting.
  EXPECT_THROW(cmd.LookupFlag("id")->Get<bool>(), std::logic_error);
}

TEST(FlagSet, RefusesClashingDefinitions) {
  Command cmd("tool", "");
  cmd.Flags().Bool("json", 'j', nullptr, false, "");
  cmd.PersistentFlags().String("node", 'n', nullptr, "", "");
  EXPECT_THROW(cmd.Flags().Bool("json", 0, nullptr, false, ""), std::logic_error);
  // The two sets of one command share their names and short forms: json was defined in Flags(),
  // yet PersistentFlags() refuses it, and in the next line Flags() refuses the 'n' that the
  // persistent node holds.
  EXPECT_THROW(cmd.PersistentFlags().Bool("json", 0, nullptr, false, ""), std::logic_error);
  EXPECT_THROW(cmd.Flags().Bool("other", 'n', nullptr, false, ""), std::logic_error);
  // Such names could not be typed back: --a=b, for example, reads as flag a with the value b.
  for (const char* bad : {"", "-x", "a=b", "a b"}) {
    EXPECT_THROW(cmd.Flags().Bool(bad, 0, nullptr, false, ""), std::logic_error) << bad;
  }
  // With '-' as a short form, the word "--" could mean either this flag or the end of the flags.
  EXPECT_THROW(cmd.Flags().Bool("dash", '-', nullptr, false, ""), std::logic_error);
}

TEST(Command, InheritedFlagsAndShadowing) {
  Command root("tool", "");
  root.PersistentFlags().String("node", 'n', nullptr, "", "");
  root.Flags().Bool("root-only", 0, nullptr, false, "");
  Command& mid = root.AddCommand("mid", "");
  mid.PersistentFlags().Bool("verbose", 'v', nullptr, false, "");
  Command& leaf = mid.AddCommand("leaf", "");
  leaf.Flags().Uint32("node", 0, nullptr, 0, "");  // hides the root's --node

  // root-only is in the root's own set, not its persistent one, so commands below do not see it.
  EXPECT_EQ(leaf.LookupFlag("root-only"), nullptr);
  EXPECT_EQ(leaf.LookupFlag("verbose"), mid.PersistentFlags().Lookup("verbose"));
  EXPECT_EQ(leaf.LookupFlag("node"), leaf.Flags().Lookup("node"));
  EXPECT_EQ(leaf.LookupShorthand('n'), nullptr);  // hidden with its name
  EXPECT_EQ(mid.LookupShorthand('n'), root.PersistentFlags().Lookup("node"));
  // verbose comes from mid; the root's node is left out because leaf has its own. For mid the
  // reverse holds: its own persistent verbose does not count as inherited, but node does.
  ASSERT_EQ(leaf.InheritedFlags().size(), 1u);
  EXPECT_EQ(leaf.InheritedFlags()[0]->name(), "verbose");
  ASSERT_EQ(mid.InheritedFlags().size(), 1u);
  EXPECT_EQ(mid.InheritedFlags()[0]->name(), "node");
  EXPECT_THROW(root.AddCommand("mid", ""), std::logic_error);
}

}  // namespace
}  // namespace cli
