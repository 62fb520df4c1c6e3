// The per-run settings: node name, configuration file, authentication paths.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <iostream>
#include <fstream>
#include <map>
#include <sstream>

#include "cli/command.h"
#include "support/fake_env.h"
#include "sys/env.h"
#include "vitalprobe/config.h"
#include "vitalprobe/env_provider.h"

namespace vitalprobe {
namespace {

namespace fs = std::filesystem;

using support::FakeEnv;

// Gives each test its own directory tree and a fake environment whose root and home lie inside it,
// so that tests choose the files, variables and host name that the code under test sees.
class EnvTest : public testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes that run at the same time out of each other's files.
    dir_ = fs::temp_directory_path() / ("vp_env_test_" + std::to_string(::getpid()));
    fs::create_directories(dir_);
    env_.root = (dir_ / "root").string();
    env_.hostname = "host-a";
    env_.home = (dir_ / "home").string();
    // Only the home directory is made here; the root appears when a test writes a file under it.
    fs::create_directories(env_.home);
  }
  void TearDown() override { fs::remove_all(dir_); }
  // Makes any missing folders in `name`, replaces the file's content and returns the full path,
  // ready to hand to a reader. The unnamed stream is closed at the end of its statement, so the
  // text is on disk before the path is returned.
  std::string Write(const std::string& name, const std::string& text) {
    fs::path p = dir_ / name;
    fs::create_directories(p.parent_path());
    std::ofstream(p) << text;
    return p.string();
  }

  fs::path dir_;
  FakeEnv env_;
};

TEST_F(EnvTest, NodeNamePrefersDsNodeName) {
  struct {
    std::map<std::string, std::string> vars;
    std::string want;
  } cases[] = {
      {{{"DS_NODE_NAME", "ds"}, {"NODE_NAME", "node"}}, "ds"},
      {{{"DS_NODE_NAME", ""}, {"NODE_NAME", "node"}}, "node"},
      {{{"NODE_NAME", "node"}}, "node"},
      {{{"DS_NODE_NAME", ""}, {"NODE_NAME", ""}}, ""},
  };
  // An empty variable counts as one that is not set: with DS_NODE_NAME empty, NODE_NAME is taken,
  // and with both empty the node name is empty.
  for (const auto& c : cases) {
    env_.vars = c.vars;
    EXPECT_EQ(GetNodeName(env_), c.want);
    Result<std::string> name = GetHostName(env_);
    ASSERT_TRUE(name.ok());
    // GetHostName takes the node name first and falls back to the machine's name, "host-a", only
    // when that is empty.
    EXPECT_EQ(*name, c.want.empty() ? "host-a" : c.want);
  }
  // With neither variables nor a machine name left, there must be an error that says something.
  env_.vars.clear();
  env_.hostname.clear();
  Result<std::string> name = GetHostName(env_);
  ASSERT_FALSE(name.ok());
  EXPECT_FALSE(name.error().empty());
}

TEST_F(EnvTest, InitializeFillsKubernetesSettingsOnly) {
  Config config{"/kube/config"};
  AuthInfo auth;
  auth.ExporterRootCAPath = "/ca";
  // The host name is still "host-a" here, so "n1" below also shows that the variable wins.
  env_.vars = {{"NODE_NAME", "n1"}};

  EnvProvider provider;
  EXPECT_TRUE(provider.Initialize(env_, config, auth).ok());
  EXPECT_EQ(provider.KubeConfigPath, "/kube/config");
  EXPECT_EQ(provider.NodeName, "n1");
  // TLS is on although only the root CA path was given; the client certificate path stays empty.
  EXPECT_TRUE(provider.ExporterTLS);
  EXPECT_EQ(provider.Auth.ExporterRootCAPath, "/ca");
  EXPECT_EQ(provider.Auth.ClientCertPath, "");

  // Both sources of a name have to go, since either one alone would let Initialize succeed.
  env_.hostname.clear();
  env_.vars.clear();
  EnvProvider nameless;
  Result<void> failed = nameless.Initialize(env_, config, auth);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error(), "unable to fetch node name");

  // Host-service mode: nothing is set.
  Write("root/usr/lib/systemd/system/zel-nic-metrics-exporter.service", "");
  // The node name sources are still empty from the step above, so success here also shows that
  // this mode does not need a name.
  EnvProvider host;
  EXPECT_TRUE(host.Initialize(env_, config, auth).ok());
  EXPECT_EQ(host.KubeConfigPath, "");
  EXPECT_FALSE(host.ExporterTLS);
  EXPECT_EQ(host.Auth.ExporterRootCAPath, "");
}

// `want` has three outcomes: nothing when the file is refused, an empty text when it is read but
// holds no path, and the path itself. A refused file gives nothing at all, even when a good
// kubeConfigPath comes before the bad line, as in k.yaml.
TEST_F(EnvTest, ConfigFileByExtension) {
  struct {
    const char* name;
    const char* text;
    std::optional<std::string> want;  // nothing: the file is ignored
  } cases[] = {
      {"a.yaml", "kubeConfigPath: /k/config\nother: 1\n", "/k/config"},
      {"b.yml", "KUBECONFIGPATH: /upper\n", "/upper"},
      {"c.yaml", "other: 1\n", ""},
      {"d.yaml", "", ""},
      {"e.yaml", "kubeConfigPath: [unclosed\n", std::nullopt},
      {"f.yaml", "- a list\n", std::nullopt},
      {"g.json", R"({"kubeconfigpath": "/j/config"})", "/j/config"},
      {"h.json", "kubeConfigPath: /not/json\n", std::nullopt},
      {"i.json", "[1]", std::nullopt},
      {"j", "kubeConfigPath: /no/extension\n", "/no/extension"},
      {"k.yaml", "kubeConfigPath: /x\n\tother: 1\n", std::nullopt},
      // A quoted text left open, whatever ends the file.
      {"l.yaml", "kubeConfigPath: /x\nkey: \"unterminated\n", std::nullopt},
      {"m.yaml", "kubeConfigPath: /x\nkey: 'unterminated\r\n\n", std::nullopt},
      {"n.yaml", "kubeConfigPath: /x\nkey: \"unterminated", std::nullopt},
      {"o.yaml", "kubeConfigPath: \"/x\nother: 1\n", std::nullopt},
      {"p.yaml", "kubeConfigPath: \"/quoted path\"\r\n", "/quoted path"},
      {"q.yaml", "kubeConfigPath: |\n  /block\n", "/block\n"},
      // A key given twice in any mapping; "1" and 1 are two keys.
      {"r.yaml", "kubeConfigPath: /x\nkubeConfigPath: /y\n", std::nullopt},
      {"s.yaml", "kubeConfigPath: /x\nouter:\n  b: 1\n  b: 2\n", std::nullopt},
      {"t.yaml", "kubeConfigPath: /x\n\"other\": 1\nother: 2\n", std::nullopt},
      {"u.yaml", "kubeConfigPath: /x\nlist:\n- {a: 1, a: 2}\n", std::nullopt},
      {"v.yaml", "kubeConfigPath: /x\n1: a\n\"1\": b\ntrue: c\n\"true\": d\n", "/x"},
  };
  for (const auto& c : cases) {
    std::optional<Config> got = ReadConfigFile(Write(c.name, c.text));
    // Stops at the first row whose outcome differs, which also guarantees that c.want holds a
    // value wherever it is dereferenced below.
    ASSERT_EQ(got.has_value(), c.want.has_value()) << c.name;
    if (got) {
      EXPECT_EQ(got->KubeConfigPath, *c.want) << c.name;
    }
  }
  // A path that does not exist and a path that is a directory are both treated as an ignored file,
  // not as a crash or an empty configuration.
  EXPECT_FALSE(ReadConfigFile((dir_ / "missing.yaml").string()).has_value());
  EXPECT_FALSE(ReadConfigFile(dir_.string()).has_value());
}

TEST_F(EnvTest, HookReadsTheGivenOrTheDefaultFile) {
  cli::Command cmd("vitalprobe", "");
  std::string given = Write("given.yaml", "kubeConfigPath: /given\n");
  Write("home/.vitalprobe.yaml", "kubeConfigPath: /default\n");

  // One Config serves all three calls, so each result must come from its own call and not from the
  // one before.
  Config config;
  EXPECT_TRUE(InitConfig(cmd, env_, given, &config).ok());
  EXPECT_EQ(config.KubeConfigPath, "/given");
  // An empty path selects .vitalprobe.yaml in the home directory.
  EXPECT_TRUE(InitConfig(cmd, env_, "", &config).ok());
  EXPECT_EQ(config.KubeConfigPath, "/default");
  // A file that cannot be read leaves nothing of an earlier run.
  EXPECT_TRUE(InitConfig(cmd, env_, Write("bad.yaml", "{{{"), &config).ok());
  // The call above still succeeded: a malformed file is no error for the hook, it just yields an
  // empty path.
  EXPECT_EQ(config.KubeConfigPath, "");
}

TEST_F(EnvTest, HookWithoutHomeEndsWithStatusOne) {
  cli::Command cmd("vitalprobe", "");
  env_.home.clear();
  std::ostringstream err;
  // The error text goes to std::cerr, so its buffer is swapped for one the test can read.
  std::streambuf* old = std::cerr.rdbuf(err.rdbuf());
  Config config;
  cli::Status status = InitConfig(cmd, env_, "", &config);
  // Put back before the checks and before `err` goes out of scope, or std::cerr would be left
  // writing to a destroyed buffer.
  std::cerr.rdbuf(old);
  EXPECT_TRUE(status.is_exit());
  EXPECT_EQ(status.exit_code(), 1);
  EXPECT_EQ(err.str(), "Error: $HOME is not defined\n");
  // With --config the home directory is not needed.
  EXPECT_TRUE(InitConfig(cmd, env_, Write("x.yaml", "kubeConfigPath: /x\n"), &config).ok());
}

}  // namespace
}  // namespace vitalprobe
