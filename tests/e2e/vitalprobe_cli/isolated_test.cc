// Runs that read or change the fixed system paths, each in a private mount
// namespace: the mode test on the unit files, host-service discovery through
// /etc/metrics/config.json, the endpoint cache in /tmp and the log in
// /var/log.
#include <fstream>
#include <string>
#include <vector>

#include "fakes/exporter/raw_peer.h"
#include "scripted_peer.h"
#include "vitalprobe_fixture.h"

namespace e2e {
namespace {

constexpr char kCache[] = "/tmp/exporter_endpoint_cache.txt";
constexpr char kConfig[] = "/etc/metrics/config.json";
constexpr char kLog[] = "/var/log/vitalprobe.log";
// A single GPU at 300: thresholds of 300 and 300.5 are not crossed, and 299 is.
constexpr char kOneGpu[] = R"({"Response":[{"Stats":{"PackagePower":300}}]})";

// The returned string is built before `gone` is destroyed, so it stays valid while its port no
// longer has a listener.
std::string ClosedAddress() {
  ScriptedPeer gone;
  return gone.address();
}

// A run of each check against `address`, with the line it prints when its
// query fails.
struct FailingCheck {
  // The second element is the name of the check, which the tests print when a case fails.
  std::vector<std::string> args;
  std::string out;
};
// Every threshold is 5, above what the answers in these tests could yield. A reply wrongly taken
// as a reading would therefore end with status 0 and be noticed.
std::vector<FailingCheck> ChecksOf(const std::string& address) {
  return {
      {{"query", "counter-metric", "--address", address, "-m", "GPU_NODES_TOTAL", "-t", "5"},
       "unable to query metrics endpoint"},
      {{"query", "gauge-metric", "--address", address, "-m", "GPU_NODES_TOTAL", "-t", "5"},
       "unable to query metrics endpoint"},
      {{"query", "inband-ras-errors", "--address", address, "-t", "5"},
       "unable to query inband ras errors"},
  };
}

// Gives each test an exporter that answers both paths, with one GPU and two in-band errors. A test
// starts in Kubernetes mode and switches to host-service mode by calling InstallUnitFile. Fixed
// paths are prepared and inspected from outside with WriteFixed, ReadFixed and FixedExists, while
// RunIsolated starts the program that sees them.
class Isolated : public IsolatedTest {
 protected:
  void SetUp() override {
    IsolatedTest::SetUp();
    exporter_.Answer("/gpumetrics", 200, kOneGpu);
    exporter_.Answer("/inbandraserrors", 200, R"({"CPER":[{"CPEREntry":[{},{}]}]})");
  }
  // Takes a base URL with its scheme and without a path. The timestamp is fixed and long past, so
  // a test that succeeds through this cache also shows that its age does not matter.
  void WriteCache(const std::string& base_url) {
    WriteFixed(kCache, R"({"timestamp":"2020-01-02T03:04:05.5Z","url":")" + base_url + "\"}");
  }
  ScriptedPeer exporter_;
};

TEST_F(Isolated, AnyUnitFileSelectsHostServiceMode) {
  for (const char* unit : {"zel-metrics-exporter.service", "zel-metrics-exporter-sriov.service",
                           "zel-nic-metrics-exporter.service"}) {
    // The directory is emptied in every round so that exactly one unit file is present and each
    // name is shown to be enough by itself.
    fs::remove_all(root_ / "units");
    fs::create_directories(root_ / "units");
    InstallUnitFile(unit);
    fake::RunResult help = RunIsolated({"query", "counter-metric", "--help"});
    EXPECT_EQ(help.exit_code, 0) << unit;
    EXPECT_NE(help.out.find("--address"), std::string::npos) << unit;
    // The flags that belong to Kubernetes mode must be missing from the help, not merely ignored.
    for (const char* k8s : {"--exporter-root-ca", "--exporter-bearer-token", "--client-cert"}) {
      EXPECT_EQ(help.out.find(k8s), std::string::npos) << unit << " " << k8s;
    }
    // An unknown flag ends with status 1, the same number as a crossed threshold, so the error
    // text is checked as well.
    fake::RunResult rejected =
        RunIsolated({"query", "counter-metric", "-m", "GPU_CLOCK", "--client-cert", "/x"});
    EXPECT_RUN(rejected, 1, "");
    EXPECT_NE(rejected.err.find("unknown flag: --client-cert"), std::string::npos) << rejected.err;
  }
  // The last unit file of the loop is still in place, so this is still host-service mode, where
  // the gauge check offers neither a duration nor Prometheus.
  fake::RunResult gauge = RunIsolated({"query", "gauge-metric", "--help"});
  EXPECT_EQ(gauge.out.find("--duration"), std::string::npos) << gauge.out;
  EXPECT_EQ(gauge.out.find("prometheus"), std::string::npos) << gauge.out;
  EXPECT_RUN(RunIsolated({"query", "gauge-metric", "-m", "x", "-t", "1", "-d", "5m"}), 1, "");
}

// Unlike Kubernetes mode, this mode also prints a line when the value is within the threshold. The
// counter check ends that line with a line feed and the other two do not. Values equal to the
// threshold, 300 and 2, are within it.
TEST_F(Isolated, HostServiceModePrintsWithinLines) {
  InstallUnitFile();
  std::string address = exporter_.address();
  EXPECT_RUN(RunIsolated({"query", "counter-metric", "--address", address, "-m",
                          "gpu_package_power", "-t", "300"}),
             0, "metric gpu_package_power is within threshold\n");
  EXPECT_RUN(RunIsolated({"query", "gauge-metric", "--address", address, "-m",
                          "GPU_PACKAGE_POWER", "-t", "300.5"}),
             0, "metric GPU_PACKAGE_POWER is within threshold");
  EXPECT_RUN(RunIsolated({"query", "inband-ras-errors", "--address", address, "-t", "2"}), 0,
             "inband ras error count=2 is within threshold 2");
  EXPECT_RUN(RunIsolated({"query", "counter-metric", "--address", address, "-m",
                          "GPU_PACKAGE_POWER", "-t", "299"}),
             1, "metric GPU_PACKAGE_POWER crossed threshold");
}

TEST_F(Isolated, HostServiceModeFindsTheExporterThroughItsConfiguration) {
  InstallUnitFile();
  // The port is the only part of the address that the file supplies; the host is localhost, as the
  // log line below shows. The GPUConfig part is extra content that must not get in the way.
  WriteFixed(kConfig, R"({"ServerPort": )" + std::to_string(exporter_.port()) +
                          R"(, "GPUConfig": {"Fields": ["GPU_CLOCK"]}})");
  EXPECT_RUN(RunIsolated({"query", "counter-metric", "-m", "GPU_PACKAGE_POWER", "-t", "300"}), 0,
             "metric GPU_PACKAGE_POWER is within threshold\n");
  EXPECT_RUN(RunIsolated({"query", "inband-ras-errors", "-t", "1"}), 1,
             "error count 2 crossed threshold 1");
  // One request for each run and nothing else, in the order of the runs.
  EXPECT_EQ(exporter_.Targets(), (std::vector<std::string>{"/gpumetrics", "/inbandraserrors"}));
  std::string log = ReadFixed(kLog);
  EXPECT_NE(log.find("metrics endpoint url=http://localhost:" + std::to_string(exporter_.port()) +
                     "/gpumetrics"),
            std::string::npos)
      << log;

  // The key must match in case too: serverport is not taken for ServerPort, and without --address
  // every check then ends before it has a URL.
  WriteFixed(kConfig, R"({"serverport": 5000})");
  EXPECT_RUN(RunIsolated({"query", "counter-metric", "-m", "GPU_PACKAGE_POWER"}), 2,
             "unable to get metrics endpoint url");
  EXPECT_RUN(RunIsolated({"query", "gauge-metric", "-m", "GPU_PACKAGE_POWER", "-t", "1"}), 2,
             "unable to get metrics endpoint url");
  EXPECT_RUN(RunIsolated({"query", "inband-ras-errors"}), 2, "unable to get endpoint url");
  // The log is read again because the earlier copy was taken before these runs.
  log = ReadFixed(kLog);
  EXPECT_NE(log.find("unable to get metrics endpoint url. error=server port not found in config "
                     "file"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("unable to get inband ras errors endpoint url. error="), std::string::npos);
}

TEST_F(Isolated, FailedQueryRemovesTheCacheOutsideHostServiceMode) {
  // One address is enough for all cases, as nothing listens on it after the call.
  std::string closed = ClosedAddress();
  struct {
    std::vector<std::string> args;
    std::string out;
  } cases[] = {
      {{"query", "counter-metric", "--address", closed, "-m", "GPU_CLOCK"},
       "unable to query metrics endpoint"},
      {{"query", "gauge-metric", "--address", closed, "-m", "GPU_CLOCK", "-t", "1"},
       "unable to query metrics endpoint"},
      {{"query", "inband-ras-errors", "--address", closed}, "unable to query inband ras errors"},
  };
  for (const auto& c : cases) {
    // Written anew for each case, since the run before removed it. The cached URL names the live
    // exporter while the query goes to the closed address, so the file goes even when the failure
    // came from an address given by flag.
    WriteCache("http://" + exporter_.address());
    EXPECT_RUN(RunIsolated(c.args), 2, c.out);
    EXPECT_FALSE(FixedExists(kCache)) << c.out;
  }
  std::string log = ReadFixed(kLog);
  EXPECT_NE(log.find("unable to query metrics endpoint. error:"), std::string::npos) << log;
  EXPECT_NE(log.find("unable to query inband ras errors endpoint. error:"), std::string::npos);

  // From here on the same runs are in host-service mode. They fail in the same way but must leave
  // the cache alone.
  InstallUnitFile();
  for (const auto& c : cases) {
    WriteCache("http://" + exporter_.address());
    EXPECT_RUN(RunIsolated(c.args), 2, c.out);
    EXPECT_TRUE(FixedExists(kCache)) << c.out;
  }
}

TEST_F(Isolated, InbandErrorStatusFailsAndRemovesTheCache) {
  // The body would decode as zero errors and pass at the default threshold, so the status 503
  // alone has to make the query fail.
  exporter_.Answer("/inbandraserrors", 503, R"({"CPER":[]})");
  WriteCache("http://" + exporter_.address());
  EXPECT_RUN(RunIsolated({"query", "inband-ras-errors", "--address", exporter_.address()}), 2,
             "unable to query inband ras errors");
  EXPECT_FALSE(FixedExists(kCache));

  // An answer that arrives but cannot be counted keeps the cache.
  exporter_.Answer("/inbandraserrors", 200, R"({"ApiStatus":1})");
  // The cache is put back because the run above removed it. Both runs print the same line, so the
  // cache file is what tells a failed query from an unusable answer.
  WriteCache("http://" + exporter_.address());
  EXPECT_RUN(RunIsolated({"query", "inband-ras-errors", "--address", exporter_.address()}), 2,
             "unable to query inband ras errors");
  EXPECT_TRUE(FixedExists(kCache));
}

// A redirect is no reading either: its body ({} holds no GPU and no error)
// must not pass as zero GPUs or zero in-band errors.
TEST_F(Isolated, RedirectIsAFailedQueryAndRemovesTheCache) {
  const std::string address = exporter_.address();
  const std::vector<FailingCheck> checks = ChecksOf(address);
  // The exporter's answers are replaced for each status, and all three checks run against them
  // with a fresh cache each time.
  for (int status : {300, 302, 304, 308}) {
    exporter_.Answer("/gpumetrics", status, "{}");
    exporter_.Answer("/inbandraserrors", status, "{}");
    for (const auto& c : checks) {
      WriteCache("http://" + address);
      EXPECT_RUN(RunIsolated(c.args), 2, c.out) << status << " " << c.args[1];
      EXPECT_FALSE(FixedExists(kCache)) << status << " " << c.args[1];
    }
  }
  // The log keeps the lines of all runs; the last status tried, 308, is looked up for both kinds
  // of endpoint.
  std::string log = ReadFixed(kLog);
  EXPECT_NE(log.find("unable to query metrics endpoint. error:HTTP status 308"),
            std::string::npos);
  EXPECT_NE(log.find("unable to query inband ras errors endpoint. error:HTTP status 308"),
            std::string::npos);
}

// A header block cut short, or with Content-Length headers that disagree, is
// a failed query of every check: never an empty answer judged.
TEST_F(Isolated, BrokenHeaderBlockIsAFailedQueryAndRemovesTheCache) {
  // A raw peer is used because it sends the given bytes as they are, including replies that are
  // not valid HTTP.
  fake::RawPeer peer;
  const std::string address = peer.Address();
  const std::vector<FailingCheck> checks = ChecksOf(address);
  // The first reply stops in the middle of a header name. The second declares lengths of 2 and 3
  // for a body of 2 bytes; accepting the first length would yield {}, which holds no GPU and no
  // error and would pass.
  for (const char* reply : {"HTTP/1.1 200 OK\r\nContent-Le",
                            "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nContent-Length: 3\r\n\r\n{}"}) {
    peer.Reply(reply);
    for (const auto& c : checks) {
      WriteCache("http://" + address);
      EXPECT_RUN(RunIsolated(c.args), 2, c.out) << reply << " " << c.args[1];
      EXPECT_FALSE(FixedExists(kCache)) << reply << " " << c.args[1];
    }
  }
}

TEST_F(Isolated, KubernetesModeUsesTheCacheOfAnyAge) {
  // With neither --address nor a unit file, the cached URL is the only way these runs can find the
  // exporter.
  WriteCache("http://" + exporter_.address());
  EXPECT_RUN(RunIsolated({"query", "counter-metric", "-m", "GPU_PACKAGE_POWER", "-t", "300"}), 0,
             "");
  EXPECT_RUN(RunIsolated({"query", "inband-ras-errors", "-t", "1"}), 1,
             "error count 2 crossed threshold 1");
  EXPECT_EQ(exporter_.Targets(), (std::vector<std::string>{"/gpumetrics", "/inbandraserrors"}));
  // Successful queries leave the cache in place.
  EXPECT_TRUE(FixedExists(kCache));
}

TEST_F(Isolated, KubernetesModeWithoutCacheOrClusterFindsNothing) {
  EXPECT_RUN(RunIsolated({"query", "counter-metric", "-m", "GPU_PACKAGE_POWER"}), 2,
             "unable to get metrics endpoint url");
  EXPECT_RUN(RunIsolated({"query", "inband-ras-errors"}), 2, "unable to get endpoint url");
  // A failed search must not leave a cache file behind for later runs.
  EXPECT_FALSE(FixedExists(kCache));
}

TEST_F(Isolated, WithoutNodeNameTheChecksCannotRun) {
  // Without python3 the host name cannot be cleared, and the program could still find a node name
  // there.
  if (!fs::exists("/usr/bin/python3")) GTEST_SKIP() << "ns_run.sh clears the host name with python3";
  std::ofstream(root_ / "empty_hostname") << "";
  // Entries without an equals sign take a variable out of the environment instead of setting it.
  std::vector<std::string> unset = {"NODE_NAME", "DS_NODE_NAME"};
  std::string address = exporter_.address();
  // Each check would succeed if it ran, because 300 and 2 do not cross 300 and 5. A status of 2
  // can therefore come only from the missing node name, even though --address is given.
  const std::vector<std::vector<std::string>> checks = {
      {"query", "counter-metric", "--address", address, "-m", "GPU_PACKAGE_POWER", "-t", "300"},
      {"query", "gauge-metric", "--address", address, "-m", "GPU_PACKAGE_POWER", "-t", "300"},
      {"query", "inband-ras-errors", "--address", address, "-t", "5"},
  };
  for (const auto& args : checks) {
    EXPECT_RUN(RunIsolated(args, unset), 2, "unable to fetch node name") << args[1];
  }
  // The name is required before any request is sent.
  EXPECT_TRUE(exporter_.Targets().empty());
  EXPECT_NE(ReadFixed(kLog).find("unable to fetch node name. error:"), std::string::npos);
  // The node name from the environment is enough; host-service mode needs none.
  EXPECT_RUN(RunIsolated(checks[0], {"DS_NODE_NAME=n"}), 0, "");
  // The unit file changes the mode, and the same arguments and environment that failed above now
  // succeed.
  InstallUnitFile();
  EXPECT_RUN(RunIsolated(checks[2], unset), 0, "inband ras error count=2 is within threshold 5");
}

TEST_F(Isolated, LogGoesToVarLogAndStandardOutputHoldsOnlyTheVerdict) {
  // The power of 300 crosses 1, so there is a verdict to print, and the log lines of the same run
  // must go to the file instead of standard output.
  fake::RunResult r = RunIsolated(
      {"query", "counter-metric", "--address", exporter_.address(), "-m", "GPU_PACKAGE_POWER",
       "-t", "1"},
      {"LOGDIR="});
  EXPECT_RUN(r, 1, "metric GPU_PACKAGE_POWER crossed threshold");
  std::string log = ReadFixed(kLog);
  EXPECT_NE(log.find("msg=\"metrics endpoint url=http://"), std::string::npos) << log;
  EXPECT_NE(log.find("msg=\"counter metrics response="), std::string::npos) << log;
}

TEST_F(Isolated, ConfigurationFile) {
  fs::path config = dir_ / "vp.yaml";
  // The file names a kubeconfig that does not exist. With --address given this does not stop the
  // run, which still reads 300 and passes.
  std::ofstream(config) << "kubeConfigPath: " << (dir_ / "no-such-kubeconfig").string() << "\n";
  EXPECT_RUN(RunIsolated({"query", "counter-metric", "--config", config.string(), "--address",
                          exporter_.address(), "-m", "GPU_PACKAGE_POWER", "-t", "300"}),
             0, "");
  EXPECT_NE(ReadFixed(kLog).find("vitalprobe is using config file:" + config.string()),
            std::string::npos);

  // Without --config and without a home directory the run ends before any query.
  WriteFixed("/etc/passwd", "");
  // User lookups are limited to the passwd file, which was just emptied. With HOME also unset
  // below, no source of a home directory is left.
  WriteFixed("/etc/nsswitch.conf", "passwd: files\n");
  fake::RunResult r = RunIsolated(
      {"query", "counter-metric", "--address", exporter_.address(), "-m", "GPU_PACKAGE_POWER"},
      {"HOME"});
  EXPECT_RUN(r, 1, "");
  // The run stops with status 1 and this one line, and standard output stays empty.
  EXPECT_EQ(r.err, "Error: $HOME is not defined\n");
  // The single request is from the first run; the second never reached the exporter.
  EXPECT_EQ(exporter_.Targets().size(), 1u);
}

}  // namespace
}  // namespace e2e
