// The command tree on the host in Kubernetes mode: help, parser errors and
// the value forms of the flags.
#include <string>
#include <vector>

#include "scripted_peer.h"
#include "vitalprobe_fixture.h"

namespace e2e {
namespace {

using CommandLine = HostTest;

// A row is one run of the program. Help counts as success and goes to standard output, even for an
// unknown word below query, while an unknown word at the top or a bad flag ends with 1, leaves
// standard output empty and points to --help on standard error. The --zfid row passes -1 to an
// unsigned flag.
TEST_F(CommandLine, HelpEndsWithZeroAndParserErrorsWithOne) {
  struct {
    std::vector<std::string> args;
    int status;
    const char* out_has;  // on standard output; "" for nothing at all
  } cases[] = {
      {{}, 0, "ZEL GPU Health checker CLI"},
      {{"--help"}, 0, "query"},
      {{"query"}, 0, "inband-ras-errors"},
      {{"query", "nonsense"}, 0, "counter-metric"},
      {{"query", "counter-metric", "-h"}, 0, "--threshold"},
      {{"nonsense"}, 1, ""},
      {{"query", "counter-metric", "--no-such-flag"}, 1, ""},
      {{"query", "counter-metric", "--metric"}, 1, ""},
      {{"query", "inband-ras-errors", "--zfid", "-1"}, 1, ""},
  };
  for (const auto& c : cases) {
    fake::RunResult r = Run(c.args);
    std::string line;
    for (const auto& a : c.args) line += a + " ";
    EXPECT_EQ(r.exit_code, c.status) << line << "\n" << r.err;
    // The first character picks the branch: an empty out_has starts with the terminator and
    // selects the error checks. They need their own branch because find("") succeeds at 0 on
    // whatever was printed, so a search could not show that nothing was.
    if (*c.out_has) {
      EXPECT_NE(r.out.find(c.out_has), std::string::npos) << line << "\n" << r.out;
    } else {
      EXPECT_EQ(r.out, "") << line;
      EXPECT_NE(r.err.find("--help"), std::string::npos) << line << "\n" << r.err;
    }
  }
}

// Texts are looked up as substrings, so column spacing and flag order are left open. Adjacent
// literals without a comma join into one text; a comma dropped between two entries would demand a
// single fused string.
TEST_F(CommandLine, HelpOfEachCheckListsItsFlags) {
  struct {
    const char* command;
    std::vector<std::string> texts;
  } cases[] = {
      {"counter-metric",
       {"metric of type counter", "-m, --metric string", "Specify metric name",
        "-t, --threshold int64", "Specify threshold value for the metric", "--address string",
        "Metrics endpoint address (IP:PORT). If provided, skips service discovery and queries "
        "this address directly - Optional",
        "--exporter-root-ca string", "--exporter-bearer-token string", "--client-cert string",
        "--config string"}},
      {"gauge-metric",
       {"metric of type gauge", "-t, --threshold float", "-d, --duration string",
        "Specify duration of query. Ex: 5s, 5m, etc.", "--prometheus-endpoint string",
        "Specify prometheus endpoint URL (If duration is specified) - Optional",
        "--prometheus-root-ca string", "--prometheus-bearer-token string",
        "--exporter-root-ca string", "--client-cert string"}},
      {"inband-ras-errors",
       {"query inband ras errors", "-s, --severity string",
        "Specify error severity. Allowed values are CPER_SEVERITY_FATAL, "
        "CPER_SEVERITY_NON_FATAL_UNCORRECTED, CPER_SEVERITY_NON_FATAL_CORRECTED",
        "-t, --threshold int64", "Specify threshold value for inband ras error. Default is 0.",
        "--zfid uint64", "Specify ZFID to watch for specific inband ras event",
        "--exporter-bearer-token string"}},
  };
  for (const auto& c : cases) {
    fake::RunResult r = Run({"query", c.command, "--help"});
    EXPECT_EQ(r.exit_code, 0) << c.command;
    for (const std::string& text : c.texts) {
      EXPECT_NE(r.out.find(text), std::string::npos) << c.command << " lacks " << text << "\n"
                                                     << r.out;
    }
  }
  // The gauge row above expects prometheus flags; here their absence is checked, which a table of
  // required texts cannot express.
  fake::RunResult counter = Run({"query", "counter-metric", "--help"});
  EXPECT_EQ(counter.out.find("prometheus"), std::string::npos) << counter.out;
}

// A counter value of 16 against thresholds in every integer form.
TEST_F(CommandLine, IntegerThresholdForms) {
  ScriptedPeer exporter;
  exporter.Answer("/gpumetrics", 200, R"({"Response":[{"Stats":{"PackagePower":16}}]})");
  const std::string crossed = "metric GPU_PACKAGE_POWER crossed threshold";
  // The check is a strict greater-than: 16 passes against 16, 0x10, 020, 0o20 and 0b10000, and
  // crosses 15, 0xf, 017 and 0b1111. The 017 row proves the octal reading, since decimal 17 would
  // not be crossed. The largest int64 is accepted; one more is a parser error.
  struct {
    const char* threshold;
    int status;
    std::string out;
  } cases[] = {
      {"16", 0, ""},        {"15", 1, crossed},      {"0x10", 0, ""},     {"0xf", 1, crossed},
      {"020", 0, ""},       {"017", 1, crossed},     {"0o20", 0, ""},     {"0b10000", 0, ""},
      {"0b1111", 1, crossed}, {"-1", 1, crossed},
      {"1.5", 1, ""},       {"abc", 1, ""},          {"9223372036854775808", 1, ""},
      {"9223372036854775807", 0, ""},
  };
  for (const auto& c : cases) {
    fake::RunResult r = Run({"query", "counter-metric", "--address", exporter.address(), "-m",
                             "GPU_PACKAGE_POWER", "-t", c.threshold});
    EXPECT_EQ(r.exit_code, c.status) << c.threshold << "\n" << r.err;
    // Status 1 stands for both a crossed threshold and a rejected flag value, so the exact output
    // tells which one happened: the verdict for 15, nothing for 1.5.
    EXPECT_EQ(r.out, c.out) << c.threshold;
  }
}

// A gauge value of 1.5 against thresholds in every floating-point form.
TEST_F(CommandLine, FloatThresholdForms) {
  ScriptedPeer exporter;
  exporter.Answer("/gpumetrics",
                  200, R"({"Response":[{"Stats":{"Temperature":{"EdgeTemperature":1.5}}}]})");
  const std::string crossed = "metric GPU_EDGE_TEMPERATURE crossed threshold";
  // 1.5 does not exceed 1.5, 15e-1 or inf, but it does exceed 1.4, 1 and -Inf. Comparisons with
  // NaN are false, so that threshold is not crossed and the run ends with 0.
  struct {
    const char* threshold;
    int status;
    std::string out;
  } cases[] = {
      {"1.5", 0, ""}, {"1.4", 1, crossed}, {"15e-1", 0, ""},  {"1", 1, crossed},
      {"inf", 0, ""}, {"-Inf", 1, crossed}, {"NaN", 0, ""},   {"x", 1, ""},
  };
  for (const auto& c : cases) {
    fake::RunResult r = Run({"query", "gauge-metric", "--address", exporter.address(), "-m",
                             "GPU_EDGE_TEMPERATURE", "-t", c.threshold});
    EXPECT_EQ(r.exit_code, c.status) << c.threshold << "\n" << r.err;
    EXPECT_EQ(r.out, c.out) << c.threshold;
  }
}

}  // namespace
}  // namespace e2e
