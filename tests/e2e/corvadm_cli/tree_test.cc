// The command tree: every command with its descriptions, the banner, group
// commands and unknown words.
#include <gtest/gtest.h>

#include <regex>

#include "support/corvadm_e2e.h"

namespace {

using corvadm_e2e::RunCorvadm;

// The root help must begin with this text exactly, line breaks and blanks included.
constexpr char kBanner[] = "\n----------------------\n ZEL GPU CLI \n----------------------\n";

// The path holds the words after the program name and needs at least one, since the test takes the
// last word off to find the parent.
struct TreeCommand {
  std::vector<std::string> path;
  std::string short_help;
  std::string long_help;  // empty: the short one
};

// The short descriptions and last words go into a regular expression as they are, so a new entry
// with a dot, bracket or plus sign would be read as a pattern. List a long description only where
// it differs from the short one.
const TreeCommand kTree[] = {
    {{"show"}, "show commands", ""},
    {{"show", "events"}, "show system events", ""},
    {{"show", "gpu"}, "show GPU information", ""},
    {{"show", "gpu", "all"}, "show all GPU object", ""},
    {{"show", "gpu", "statistics"}, "show GPU statistics", ""},
    {{"show", "gpu", "compute-partition"}, "show physical GPU's compute partitions", ""},
    {{"show", "gpu", "bad-page"}, "show GPU bad page information", ""},
    {{"show", "gpu", "cper-records"}, "show GPU CPER records", "show GPU CPER information"},
    {{"show", "gpu-watch"}, "show GPU watch object", ""},
    {{"show", "gpu-watch", "all"}, "show all GPU watch object", ""},
    {{"show", "gpu-watch", "statistics"}, "show GPU watch statistics", ""},
    {{"show", "trace-level"}, "show trace level information", ""},
    {{"show", "device"}, "show device information", ""},
    {{"show", "device", "topology"}, "show device topology information", ""},
    {{"show", "version"}, "Show version information", "Display corvadm and corvald version"},
    {{"debug"}, "debug commands", ""},
    {{"debug", "create"}, "debug create commands", ""},
    {{"debug", "create", "event"}, "generate system events", ""},
    {{"debug", "create", "gpu-watch"}, "create GPU watch", "create GPU watch object"},
    {{"debug", "update"}, "debug update commands", ""},
    {{"debug", "update", "gpu"}, "update gpu object", ""},
    {{"debug", "update", "gpu", "reset"}, "reset gpu object/settings", ""},
    {{"debug", "delete"}, "debug delete commands", ""},
    {{"debug", "delete", "gpu-watch"}, "delete GPU watch", "delete GPU watch object"},
    {{"debug", "events"}, "System events debug commands", ""},
    {{"debug", "events", "subscribe"}, "subscribe to system events", "subscribe to system objects"},
    {{"debug", "gpu-watch"}, "GPU watch object", ""},
    {{"debug", "gpu-watch", "subscribe"}, "subscribe to GPU watch objects", ""},
    {{"debug", "trace"}, "update debug trace level", ""},
};

// The words are taken by value, so the caller's path or group stays as it was.
std::vector<std::string> With(std::vector<std::string> words, const std::string& last) {
  words.push_back(last);
  return words;
}

// Every command shows its long description on its own help and its short one
// in its parent's list of commands.
TEST(CorvadmTree, EveryCommandWithItsDescriptions) {
  for (const TreeCommand& c : kTree) {
    std::string path;
    for (const std::string& w : c.path) path += " " + w;
    SCOPED_TRACE(path);
    fake::RunResult help = RunCorvadm(With(c.path, "--help"));
    EXPECT_EQ(help.exit_code, 0) << help.err;
    // For show gpu cper-records the command's own help begins with "show GPU CPER information",
    // while the list in show gpu --help has "show GPU CPER records". For most entries the two
    // texts are the same.
    const std::string& long_help = c.long_help.empty() ? c.short_help : c.long_help;
    EXPECT_TRUE(help.out.starts_with(long_help + "\n\nUsage:\n")) << help.out;

    // For a path of one word, such as show, the parent is empty and the run is plain corvadm
    // --help, whose list holds the top commands.
    std::vector<std::string> parent(c.path.begin(), c.path.end() - 1);
    fake::RunResult listing = RunCorvadm(With(parent, "--help"));
    // The name must follow a line break and two blanks, and at least one blank must come after it,
    // so gpu does not match the line of gpu-watch. The number of blanks is open because the column
    // width depends on the longest name.
    std::regex line("\n  " + c.path.back() + " +" + c.short_help + "\n");
    EXPECT_TRUE(std::regex_search(listing.out, line)) << listing.out;
  }
}

TEST(CorvadmTree, RootHelpIsTheBannerAndTheAddressFlags) {
  fake::RunResult r = RunCorvadm({});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(r.out.starts_with(std::string(kBanner) + "\nUsage:\n  corvadm [command]\n")) << r.out;
  // The blanks between a flag and its text are part of the check: the texts line up behind the
  // longest flag, so a new, longer flag would shift them all.
  for (const char* flag :
       {"--node-svc-ip string       Remote node's service URL (default \"127.0.0.1\")",
        "--node-svc-port string     Remote node's service port (default \"50061\")",
        "--node-svc-socket string   Unix socket path for GPU agent connection (default "
        "\"/var/run/corvald.sock\")"}) {
    EXPECT_NE(r.out.find(flag), std::string::npos) << flag;
  }
  // No arguments, the --help flag and the help command must all give the same text.
  EXPECT_EQ(RunCorvadm({"--help"}).out, r.out);
  EXPECT_EQ(RunCorvadm({"help"}).out, r.out);
}

// Groups print their help, whatever words follow, and never connect (an
// attempt would wait for the 30 s connect time-out and fail).
TEST(CorvadmTree, GroupsPrintTheirHelpWithoutConnecting) {
  // A command with subcommands is not always a group in this sense: show gpu has several, but it
  // asks the agent for GPUs itself and so does not belong in this list.
  const std::vector<std::vector<std::string>> groups = {{"show"},
                                                        {"show", "device"},
                                                        {"debug"},
                                                        {"debug", "create"},
                                                        {"debug", "update"},
                                                        {"debug", "delete"},
                                                        {"debug", "events"},
                                                        {"debug", "gpu-watch"}};
  corvadm_e2e::TempDir dir;
  // The file is never created. Naming it keeps the default socket path of the host out of the
  // test.
  const std::string nowhere = dir.path() + "/none.sock";
  for (const auto& group : groups) {
    // The reference text is taken without the socket flag or stray words, so the comparison below
    // shows that neither changes the output.
    fake::RunResult help = RunCorvadm(With(group, "--help"));
    // No stray word, one and two: a group accepts them all and does not report them as unknown
    // commands.
    for (const std::vector<std::string>& stray :
         {std::vector<std::string>{}, {"stray"}, {"stray", "words"}}) {
      std::vector<std::string> args = group;
      args.insert(args.end(), stray.begin(), stray.end());
      args.insert(args.end(), {"--node-svc-socket", nowhere});
      fake::RunResult r = RunCorvadm(args);
      EXPECT_EQ(r.exit_code, 0) << r.err;
      EXPECT_EQ(r.err, "");
      EXPECT_EQ(r.out, help.out);
    }
  }
}

// The first word decides, although gpu is a known word further down the tree. The error goes to
// stderr and stdout stays empty.
TEST(CorvadmTree, UnknownFirstWordFails) {
  fake::RunResult r = RunCorvadm({"bogus", "gpu"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err,
            "Error: unknown command \"bogus\" for \"corvadm\"\nRun 'corvadm --help' for usage.\n");

  // A word close to a real command also gets a suggestion, on a line of its own after a tab. The
  // exact match for bogus above shows that a word far from every command gets none.
  r = RunCorvadm({"shwo"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_TRUE(r.err.starts_with("Error: unknown command \"shwo\" for \"corvadm\"\n")) << r.err;
  EXPECT_NE(r.err.find("\tshow\n"), std::string::npos) << "suggestion";
  EXPECT_TRUE(r.err.ends_with("Run 'corvadm --help' for usage.\n")) << r.err;
}

// Unlike an unknown command, an unknown flag prints the usage of the command it was given to, and
// prints it on stderr.
TEST(CorvadmTree, UnknownFlagFailsWithTheUsage) {
  fake::RunResult r = RunCorvadm({"show", "gpu", "--bogus"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, "");
  // The wording of the error is left open; only its prefix and the usage line are fixed.
  EXPECT_TRUE(r.err.starts_with("Error: ")) << r.err;
  EXPECT_NE(r.err.find("\nUsage:\n  corvadm show gpu [flags]\n"), std::string::npos) << r.err;
}

}  // namespace
