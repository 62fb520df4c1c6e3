/*
 * Tests the completion script by running it in a real bash and not just by reading its text. The
 * script comes from the command "completion bash"; Complete writes it to a file, sources it in a
 * new shell with the typed words in COMP_WORDS, and returns what COMPREPLY holds. The host
 * therefore needs bash.
 */
#include "cli/completion.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "run.h"

namespace cli {
namespace {

using cli_test::RunTree;

struct Tree {
  Command root{"my-tool", "a tool"};
  Tree() {
    // Declared persistent on the root, so it is offered at every level, while the flags of
    // gpu-info below are offered for that command alone.
    root.PersistentFlags().String("node", 0, nullptr, "", "node");
    Command& show = root.AddCommand("show", "show");
    Command& gpu = show.AddCommand("gpu-info", "gpu");
    gpu.Flags().Bool("json", 'j', nullptr, false, "json");
    gpu.Flags().String("id", 'i', nullptr, "", "id");
    gpu.SetHandler([](Command&, const std::vector<std::string>&) { return Status(); });
    gpu.AddCommand("all", "all").SetHandler([](Command&, const std::vector<std::string>&) {
      return Status();
    });
    root.AddCommand("debug", "debug");
  }
};

// The candidates the script offers after `words` (the last one is being
// completed), as bash sees them.
std::string Complete(const std::string& script, const std::string& words) {
  const std::string dir = testing::TempDir();
  const std::string path = dir + "/completion.bash";
  // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
  // file before bash reads it.
  std::ofstream(path) << script;
  // The words land inside a single-quoted argument, so they must hold no single quote. COMP_CWORD
  // is the index of the last word: "my-tool s" gives 2 - 1 = 1.
  const std::string cmd = "bash --norc --noprofile -c 'source " + path + " && COMP_WORDS=(" +
                          words +
                          ") && COMP_CWORD=$((${#COMP_WORDS[@]} - 1))"
                          " && __my_tool_complete && echo \"${COMPREPLY[*]}\"'";
  std::string out;
  FILE* pipe = popen(cmd.c_str(), "r");
  if (pipe == nullptr) return "popen failed";
  char buf[512];
  while (fgets(buf, sizeof buf, pipe) != nullptr) out += buf;
  pclose(pipe);
  if (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

TEST(BashCompletion, OffersSubcommandsAndFlags) {
  Tree t;
  auto run = RunTree(t.root, {"completion", "bash"});
  ASSERT_EQ(run.status, 0);
  ASSERT_EQ(run.out, BashCompletion(t.root));
  EXPECT_NE(run.out.find("complete -o default -F __my_tool_complete \"my-tool\"\n"),
            std::string::npos);

  struct Case {
    std::string words;
    std::string offered;
  };
  // The value x of --node is skipped when looking for the command. An unknown word such as nope
  // leaves the offers at those of the root. A last word of "--" filters out -h, which "-" lets
  // through.
  const Case cases[] = {
      {"my-tool \"\"", "completion debug help show --help -h --node"},
      {"my-tool s", "show"},
      {"my-tool show \"\"", "gpu-info --help -h --node"},
      {"my-tool show gpu-info --", "--help --id --json --node"},
      {"my-tool --node x show gpu-info a", "all"},
      {"my-tool show gpu-info all -", "--help -h --node"},
      {"my-tool completion b", "bash"},
      {"my-tool nope \"\"", "completion debug help show --help -h --node"},
  };
  for (const Case& c : cases) EXPECT_EQ(Complete(run.out, c.words), c.offered) << c.words;
}

}  // namespace
}  // namespace cli
