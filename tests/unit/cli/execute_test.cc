/*
 * Runs whole command lines against small command trees and checks exit status, output, error text
 * and the steps taken. Most tests build a Fixture, pass its root to RunTree and compare the result
 * with a table row. The order under test is: find the command, read its flags, then hook, check,
 * required flags and handler, where a failing step ends the run. Each run changes the tree and the
 * log, so table rows get a fresh Fixture.
 */
#include "cli/execute.h"

#include <gtest/gtest.h>

#include <map>

#include "cli/help.h"
#include "run.h"

namespace cli {
namespace {

using cli_test::RunTree;

// A tree of the shapes the programs use: groups, a runnable command with
// subcommands, required flags, persistent root flags, and steps that record
// themselves and fail on request.
class Fixture {
 public:
  // One entry per step, as step, colon, command path and arguments, such as "check:tool show item
  // x y".
  std::vector<std::string> log;
  std::map<std::string, Status> fail;  // "hook", "check", "handler" -> outcome
  Command root{"tool", "a tool", "\n-----\n the tool \n-----\n"};
  // These point into the tree under root, so they rely on a command keeping its address while
  // others are added, and they are good only as long as root lives.
  Command* item;
  Command* update;
  // Target of the root flag --node, so a test can read the parsed value, or "local" when the flag
  // is not given.
  std::string node;

  Fixture() {
    root.PersistentFlags().String("node", 0, &node, "local", "node address");
    root.PersistentFlags().String("port", 0, nullptr, "50061", "node port");
    // The hook, like the checks and handlers below, holds this pointer. A Fixture must therefore
    // stay where it was built and not be copied or moved.
    root.SetConfigHook([this](Command& cmd) { return Step("hook", cmd, {}); });

    Command& show = root.AddCommand("show", "show commands");
    item = &show.AddCommand("item", "show an item");
    item->Flags().Bool("json", 'j', nullptr, false, "Output in json");
    item->Flags().String("id", 'i', nullptr, "", "Specify id");
    Runnable(*item, true);
    // No check here while the parent has one: the logs then show that a parent's check is not run
    // for its subcommand.
    Runnable(item->AddCommand("all", "show all items"), false);

    Command& debug = root.AddCommand("debug", "debug commands");
    update = &debug.AddCommand("update", "update an item");
    update->Flags().String("id", 'i', nullptr, "", "Specify id").MarkRequired();
    update->Flags().Uint32("level", 'l', nullptr, 0, "Specify level");
    Runnable(*update, true);
    Command& reset = update->AddCommand("reset", "reset an item");
    // Update and reset each declare their own required id. When reset runs, both of its own flags
    // are required, whatever was set up on update.
    reset.Flags().String("id", 'i', nullptr, "", "Specify id").MarkRequired();
    reset.Flags().Bool("clocks", 0, nullptr, false, "Reset clocks").MarkRequired();
    Runnable(reset, false);
  }

 private:
  Status Step(const std::string& step, Command& cmd, const std::vector<std::string>& args) {
    std::string entry = step + ":" + cmd.Path();
    for (const auto& a : args) entry += " " + a;
    // Logged before the outcome is looked up, so a step that fails still appears as the last
    // entry.
    log.push_back(entry);
    // Only the handler writes output, so the text "ran ..." proves that it was reached.
    if (step == "handler") cmd.out() << "ran " << cmd.Path() << "\n";
    auto it = fail.find(step);
    // A step without an entry in fail succeeds.
    return it == fail.end() ? Status() : it->second;
  }

  void Runnable(Command& cmd, bool with_check) {
    if (with_check) {
      cmd.SetCheck(
          [this](Command& c, const std::vector<std::string>& a) { return Step("check", c, a); });
    }
    cmd.SetHandler(
        [this](Command& c, const std::vector<std::string>& a) { return Step("handler", c, a); });
  }
};

using Log = std::vector<std::string>;

TEST(Execute, StepOrder) {
  struct Case {
    std::vector<std::string> args;
    int status;
    Log log;
  };
  // After "--" the word all is an argument of item and not its subcommand. An empty value, as in
  // -i "", still counts as setting a required flag. With "-h --bogus" the bad flag wins, since
  // help is shown only once all flags have been read. Stray words after a group such as show bring
  // its help with status 0, but a word unknown to the root is an error.
  const Case cases[] = {
      {{"show", "item"},
       0,
       {"hook:tool show item", "check:tool show item", "handler:tool show item"}},
      {{"show", "item", "x", "-j", "y"},
       0,
       {"hook:tool show item", "check:tool show item x y", "handler:tool show item x y"}},
      {{"show", "item", "all"}, 0, {"hook:tool show item all", "handler:tool show item all"}},
      {{"show", "item", "--", "all"},
       0,
       {"hook:tool show item", "check:tool show item all", "handler:tool show item all"}},
      {{"--node", "x", "show", "item"},
       0,
       {"hook:tool show item", "check:tool show item", "handler:tool show item"}},
      // Flags between command words are read by the command finally found.
      {{"show", "-j", "item"},
       0,
       {"hook:tool show item", "check:tool show item", "handler:tool show item"}},
      {{"show", "-i", "x", "item"}, 1, {}},  // -i is no flag of show: x is a stray word
      // Required flags are tested after the check, which may see them absent.
      {{"debug", "update"}, 1, {"hook:tool debug update", "check:tool debug update"}},
      {{"debug", "update", "-i", ""},
       0,
       {"hook:tool debug update", "check:tool debug update", "handler:tool debug update"}},
      // Help and groups run no hook, check or handler.
      {{}, 0, {}},
      {{"show"}, 0, {}},
      {{"show", "stray", "words"}, 0, {}},
      {{"debug", "update", "--help"}, 0, {}},
      {{"debug", "update", "-h", "--bogus"}, 1, {}},
      {{"help", "debug", "update"}, 0, {}},
      {{"completion", "bash"}, 0, {}},
      {{"show", "item", "--bogus"}, 1, {}},
      {{"bogus"}, 1, {}},
      {{"--", "show"}, 0, {}},
  };
  for (const Case& c : cases) {
    Fixture f;
    EXPECT_EQ(RunTree(f.root, c.args).status, c.status) << testing::PrintToString(c.args);
    EXPECT_EQ(f.log, c.log) << testing::PrintToString(c.args);
  }
}

TEST(Execute, FailingStepStopsTheRun) {
  struct Case {
    std::string step;
    Log log;
  };
  // The log ends with the failing step in each row, which shows that no later step ran.
  const Case cases[] = {
      {"hook", {"hook:tool show item"}},
      {"check", {"hook:tool show item", "check:tool show item"}},
      {"handler", {"hook:tool show item", "check:tool show item", "handler:tool show item"}},
  };
  for (const Case& c : cases) {
    Fixture f;
    f.fail[c.step] = Status::Error("boom");
    auto run = RunTree(f.root, {"show", "item"});
    EXPECT_EQ(run.status, 1) << c.step;
    EXPECT_EQ(f.log, c.log) << c.step;
    // The usage is that of the command found, not of the root, and an empty line closes it.
    EXPECT_EQ(run.err, "Error: boom\n" + UsageText(*f.item) + "\n") << c.step;
  }
}

TEST(Execute, ExitStatusIsPassedThroughSilently) {
  for (const char* step : {"hook", "check", "handler"}) {
    // Status::Exit sets the exit status without any text, unlike Status::Error, which gives status
    // 1 with a message and usage. Code 0 is quiet as well.
    for (int code : {0, 1, 2, 255}) {
      Fixture f;
      f.fail[step] = Status::Exit(code);
      auto run = RunTree(f.root, {"show", "item"});
      EXPECT_EQ(run.status, code) << step;
      EXPECT_EQ(run.err, "") << step;
    }
  }
}

TEST(Execute, SilencedUsage) {
  {
    Fixture f;  // silenced by the handler: only the error line
    // This replaces the fixture's handler, so nothing is written to the output and run.out must be
    // empty. Silencing works even this late, because the usage is printed only after the handler
    // returns.
    f.item->SetHandler([](Command& cmd, const std::vector<std::string>&) {
      cmd.SilenceUsage();
      return Status::Error("Operation failed");
    });
    auto run = RunTree(f.root, {"show", "item"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "Error: Operation failed\n");
    EXPECT_EQ(run.out, "");
  }
  {
    Fixture f;  // silenced on the root: every command
    // Set on the root and not on item, yet it holds for item, so the setting is looked up through
    // the parents.
    f.root.SilenceUsage();
    f.fail["check"] = Status::Error("bad id");
    EXPECT_EQ(RunTree(f.root, {"show", "item"}).err, "Error: bad id\n");
  }
}

TEST(Execute, ParserErrorTexts) {
  struct Case {
    std::vector<std::string> args;
    std::string error;
  };
  // In -jz the boolean j takes no value, so z is read as the next short flag. Level is unsigned,
  // so -1 fails as a syntax error. Missing flags are listed by name, not in order of declaration:
  // reset declares id first but "clocks" leads. With --clocks=false that flag counts as set, and
  // only id is missing.
  const Case cases[] = {
      {{"show", "item", "--bogus"}, "unknown flag: --bogus"},
      {{"show", "item", "-jz"}, "unknown shorthand flag: 'z' in -jz"},
      {{"show", "item", "--id"}, "flag needs an argument: --id"},
      {{"debug", "update", "-l", "x"},
       "invalid argument \"x\" for \"-l, --level\" flag: invalid syntax"},
      {{"debug", "update", "-i", "1", "--level=-1"},
       "invalid argument \"-1\" for \"-l, --level\" flag: invalid syntax"},
      {{"debug", "update"}, "required flag(s) \"id\" not set"},
      {{"debug", "update", "reset"}, "required flag(s) \"clocks\", \"id\" not set"},
      {{"debug", "update", "reset", "--clocks=false"}, "required flag(s) \"id\" not set"},
  };
  for (const Case& c : cases) {
    Fixture f;
    auto run = RunTree(f.root, c.args);
    EXPECT_EQ(run.status, 1) << testing::PrintToString(c.args);
    EXPECT_EQ(run.out, "") << testing::PrintToString(c.args);
    // Only the start is compared, as the usage text differs by command. The substr below also
    // works on a shorter text, which then simply fails to match.
    const std::string head = "Error: " + c.error + "\nUsage:\n";
    EXPECT_EQ(run.err.substr(0, head.size()), head) << testing::PrintToString(c.args);
    EXPECT_TRUE(run.err.ends_with("\n\n")) << testing::PrintToString(c.args);
  }
}

TEST(Execute, RequiredPersistentFlag) {
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string err_head;
  };
  // The missing token is reported together with the command's own id, in one list. Writing
  // "--token=" satisfies the rule with an empty value.
  const Case cases[] = {
      {{"debug", "update"}, 1, "Error: required flag(s) \"id\", \"token\" not set\n"},
      {{"--token=", "debug", "update", "--id", "x"}, 0, ""},
      {{"help", "debug"}, 0, ""},  // the parser's own commands need none
      {{"completion", "bash"}, 0, ""},
  };
  for (const Case& c : cases) {
    Fixture f;
    // Added to the root after the fixture is built, and still required of update, two levels down.
    f.root.PersistentFlags().String("token", 0, nullptr, "", "token").MarkRequired();
    auto run = RunTree(f.root, c.args);
    EXPECT_EQ(run.status, c.status) << testing::PrintToString(c.args);
    // With an empty err_head this compares nothing, and the status alone decides the row.
    EXPECT_EQ(run.err.substr(0, c.err_head.size()), c.err_head) << testing::PrintToString(c.args);
  }
}

TEST(Execute, UnknownRootWord) {
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  // A close spelling is suggested, and case is ignored: DEB finds debug. In "--node show DEB" the
  // word show is the value of --node, so DEB is the first command word. These errors end with a
  // hint to run --help and not with the usage text.
  const Case cases[] = {
      {{"bogus"}, "Error: unknown command \"bogus\" for \"tool\"\nRun 'tool --help' for usage.\n"},
      {{"shwo", "item"},
       "Error: unknown command \"shwo\" for \"tool\"\n\nDid you mean this?\n\tshow\n\n"
       "Run 'tool --help' for usage.\n"},
      {{"--node", "show", "DEB"},
       "Error: unknown command \"DEB\" for \"tool\"\n\nDid you mean this?\n\tdebug\n\n"
       "Run 'tool --help' for usage.\n"},
      // Found before flags are read: a bad flag is not reported.
      {{"bogus", "--nope"},
       "Error: unknown command \"bogus\" for \"tool\"\nRun 'tool --help' for usage.\n"},
      {{"help", "bogus"}, "Error: unknown help topic \"bogus\"\nRun 'tool --help' for usage.\n"},
  };
  for (const Case& c : cases) {
    Fixture f;
    auto run = RunTree(f.root, c.args);
    EXPECT_EQ(run.status, 1) << testing::PrintToString(c.args);
    EXPECT_EQ(run.out, "") << testing::PrintToString(c.args);
    EXPECT_EQ(run.err, c.err) << testing::PrintToString(c.args);
    // The root word is refused before any step, so not even the hook has run.
    EXPECT_TRUE(f.log.empty()) << testing::PrintToString(c.args);
  }
}

TEST(Execute, HelpGoesToOutput) {
  struct Case {
    std::vector<std::string> args;
    std::string path;
  };
  // The group -jh is read as j, then h. An unknown word below a known command, as in "help show
  // nothing", gives the help of the last command found; at the root it would be an error.
  const Case cases[] = {
      {{}, "tool"},
      {{"-h"}, "tool"},
      {{"help"}, "tool"},
      {{"show"}, "tool show"},
      {{"show", "item", "--help"}, "tool show item"},
      {{"show", "item", "-jh"}, "tool show item"},
      {{"show", "item", "all", "-h", "extra"}, "tool show item all"},
      {{"help", "show", "item"}, "tool show item"},
      {{"help", "show", "nothing"}, "tool show"},
      {{"help", "help"}, "tool help"},
      {{"debug", "update", "reset", "--help"}, "tool debug update reset"},
  };
  for (const Case& c : cases) {
    Fixture f;
    auto run = RunTree(f.root, c.args);
    // Follows the path to the command it names. For "tool show item" the first pass only steps
    // over "tool", as root is already at hand; the next two look up "show" at 5 and "item" at 10.
    // A word that is not found leaves cmd null, which ends the loop and fails the assertion.
    Command* cmd = &f.root;
    for (size_t from = 0, to; cmd != nullptr && from < c.path.size(); from = to + 1) {
      to = c.path.find(' ', from);
      if (to == std::string::npos) to = c.path.size();
      if (from > 0) cmd = cmd->FindChild(c.path.substr(from, to - from));
    }
    // The lookup follows the run, since "tool help" has to be found although the fixture does not
    // add it.
    ASSERT_NE(cmd, nullptr) << c.path;
    EXPECT_EQ(run.status, 0) << testing::PrintToString(c.args);
    EXPECT_EQ(run.err, "") << testing::PrintToString(c.args);
    EXPECT_EQ(run.out, HelpText(*cmd)) << testing::PrintToString(c.args);
  }
}

// The flag's value decides, not its presence: help given as false leaves the command to run as
// usual.
TEST(Execute, HelpFlagFalseRunsTheCommand) {
  Fixture f;
  auto run = RunTree(f.root, {"show", "item", "--help=false"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, "ran tool show item\n");
}

TEST(Execute, GivenFlagsIncludeRootPersistentFlags) {
  struct Case {
    std::vector<std::string> args;
    int count;
    bool node;
    std::string value;
  };
  // The count is of different flags, not of uses: -i given twice counts once. Flags of the root
  // count wherever they stand, so --node, -i and --port make 3. An empty "--node=" counts as given
  // and replaces the default "local".
  const Case cases[] = {
      {{"debug", "update", "-i", "x"}, 1, false, "local"},
      {{"debug", "update", "-i", "x", "--node="}, 2, true, ""},
      {{"--node", "far", "debug", "update", "-i", "x"}, 2, true, "far"},
      {{"debug", "--node=far", "update", "-i", "x", "--port", "1"}, 3, true, "far"},
      {{"debug", "update", "-i", "x", "-i", "y"}, 1, false, "local"},
  };
  for (const Case& c : cases) {
    Fixture f;
    // No real count is -1, so a handler that was not called would show.
    int count = -1;
    bool node = false;
    f.update->SetHandler([&](Command& cmd, const std::vector<std::string>&) {
      count = cmd.GivenCount();
      node = cmd.Given("node");
      return Status();
    });
    EXPECT_EQ(RunTree(f.root, c.args).status, 0) << testing::PrintToString(c.args);
    EXPECT_EQ(count, c.count) << testing::PrintToString(c.args);
    EXPECT_EQ(node, c.node) << testing::PrintToString(c.args);
    EXPECT_EQ(f.node, c.value) << testing::PrintToString(c.args);
  }
}

TEST(Execute, GivenIsFalseForFlagsTheCommandLacks) {
  Fixture f;
  // Both start true, so the test fails if the handler does not run. The name json belongs to item
  // and is unknown to update, while level exists there but is not given; the answer is false for
  // both.
  bool json = true, level = true;
  f.update->SetHandler([&](Command& cmd, const std::vector<std::string>&) {
    json = cmd.Given("json");
    level = cmd.Given("level");
    return Status();
  });
  ASSERT_EQ(RunTree(f.root, {"debug", "update", "-i", "x"}).status, 0);
  EXPECT_FALSE(json);
  EXPECT_FALSE(level);
}

TEST(Execute, HookSeesTheCommandAboutToRun) {
  Fixture f;
  std::string seen;
  f.root.SetConfigHook([&](Command& cmd) {
    // By the time of the hook the flags are parsed and f.node holds the given value, so a hook can
    // rely on them.
    seen = cmd.Path() + " node=" + f.node;
    return Status();
  });
  ASSERT_EQ(RunTree(f.root, {"show", "item", "--node", "far"}).status, 0);
  EXPECT_EQ(seen, "tool show item node=far");
}

TEST(Execute, RootWithoutSubcommandsTakesWords) {
  Command root("solo", "one command");
  std::vector<std::string> got;
  root.SetHandler([&](Command&, const std::vector<std::string>& args) {
    got = args;
    return Status();
  });
  // With no subcommands there is no command word to look for, so "a" and "b" are arguments and not
  // unknown commands.
  auto run = RunTree(root, {"a", "b"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(got, (std::vector<std::string>{"a", "b"}));
  // Such a root gets no help command either, as "help" could be one of its arguments. The --help
  // flag still works.
  EXPECT_EQ(root.FindChild("help"), nullptr);
  EXPECT_EQ(RunTree(root, {"--help"}).out,
            "one command\n\nUsage:\n  solo [flags]\n\nFlags:\n  -h, --help   help for solo\n");
}

TEST(Execute, ProgramCommandsNamedLikeBuiltinsWin) {
  Command root("tool", "");
  // The program's own command keeps the name help, while completion, which it does not define, is
  // still there after the run.
  Command& help = root.AddCommand("help", "our own help");
  help.SetHandler([](Command& cmd, const std::vector<std::string>&) {
    cmd.out() << "ours\n";
    return Status();
  });
  EXPECT_EQ(RunTree(root, {"help"}).out, "ours\n");
  EXPECT_NE(root.FindChild("completion"), nullptr);
}

TEST(Execute, HelpFlagLeavesATakenShortFormAlone) {
  Command root("tool", "");
  Command& cmd = root.AddCommand("run", "run");
  // The short form h is taken here, so -h sets hops and runs the handler. Help is then reached by
  // its long form only.
  cmd.Flags().Bool("hops", 'h', nullptr, false, "hops");
  bool hops = false;
  cmd.SetHandler([&](Command& c, const std::vector<std::string>&) {
    hops = c.Given("hops");
    return Status();
  });
  EXPECT_EQ(RunTree(root, {"run", "-h"}).status, 0);
  EXPECT_TRUE(hops);
  EXPECT_EQ(RunTree(root, {"run", "--help"}).out, HelpText(cmd));
}

TEST(Execute, StreamsAreTheRunsOwn) {
  Fixture f;
  auto run = RunTree(f.root, {"show", "item"});
  EXPECT_EQ(run.out, "ran tool show item\n");
  EXPECT_EQ(run.err, "");
  // Addresses are compared, to show that the root refers to the standard streams again and not to
  // the streams of the finished run.
  EXPECT_EQ(&f.root.out(), &std::cout);  // restored after the run
  EXPECT_EQ(&f.root.err(), &std::cerr);
}

}  // namespace
}  // namespace cli
