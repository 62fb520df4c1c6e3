// The three checks on the host in Kubernetes mode, against a scripted
// exporter and Prometheus reached with --address and --prometheus-endpoint.
// Only runs whose query succeeds are here: a failed one removes the endpoint
// cache, so those run isolated (isolated_test.cc).
#include <string>
#include <vector>

#include "scripted_peer.h"
#include "vitalprobe_fixture.h"

namespace e2e {
namespace {

// Two GPUs whose readings tell the largest value apart from other ways of combining them. At a
// power threshold of 400 only the second GPU (450) crosses, while the average, 375, would not; at
// 450 nothing crosses, though the sum, 750, would.
constexpr char kTwoGpus[] =
    R"({"ApiStatus":0,"Response":[)"
    R"({"Stats":{"PackagePower":300,"Temperature":{"EdgeTemperature":10.9}}},)"
    R"({"Stats":{"PackagePower":450,"Temperature":{"EdgeTemperature":9}}}]})";

// Runs the three checks against a scripted exporter. GoogleTest builds a new fixture object for
// each test, so the requests that exporter_ records and the answers it has been given belong to
// one test only.
class Checks : public HostTest {
 protected:
  // The base class sets up first. Only /gpumetrics gets a default answer here: tests may replace
  // it by calling Answer again for the same path, and tests of the in-band check must script
  // /inbandraserrors themselves.
  void SetUp() override {
    HostTest::SetUp();
    exporter_.Answer("/gpumetrics", 200, kTwoGpus);
  }
  // Passes the exporter's address ahead of the case's own flags, so a case lists only what it is
  // about.
  fake::RunResult Counter(std::vector<std::string> flags) {
    std::vector<std::string> args = {"query", "counter-metric", "--address", exporter_.address()};
    args.insert(args.end(), flags.begin(), flags.end());
    return Run(args);
  }
  // Unlike Counter and Inband, this adds no --address, because a gauge query with a duration goes
  // to Prometheus instead. Tests that want the exporter append the address to `flags` themselves.
  fake::RunResult Gauge(std::vector<std::string> flags, std::vector<std::string> env = {}) {
    std::vector<std::string> args = {"query", "gauge-metric"};
    args.insert(args.end(), flags.begin(), flags.end());
    return Run(args, env);
  }
  fake::RunResult Inband(std::vector<std::string> flags) {
    std::vector<std::string> args = {"query", "inband-ras-errors", "--address",
                                     exporter_.address()};
    args.insert(args.end(), flags.begin(), flags.end());
    return Run(args);
  }

  ScriptedPeer exporter_;
};

// Status 1 means crossed, 0 within the threshold and 2 that no verdict could be reached. In this
// mode a reading within the threshold prints nothing.
TEST_F(Checks, CounterLines) {
  // The comparison is strict: 450 crosses 400 but not 450. Names match in either case, and
  // GPU_NODES_TOTAL is the number of GPUs in the answer, here 2. Without -t the threshold is 0. A
  // metric that is unknown or has no value gives 2 whatever the threshold, so it cannot pass as
  // healthy, and words after the flags are ignored.
  struct {
    std::vector<std::string> flags;
    int status;
    std::string out;
  } cases[] = {
      {{"-m", "GPU_PACKAGE_POWER", "-t", "400"}, 1, "metric GPU_PACKAGE_POWER crossed threshold"},
      {{"-m", "gpu_package_power", "-t", "450"}, 0, ""},
      {{"-m", "gpu_edge_temperature", "-t", "10"}, 0, ""},  // 10.9 counts as 10
      {{"-m", "GPU_NODES_TOTAL", "-t", "1"}, 1, "metric GPU_NODES_TOTAL crossed threshold"},
      {{"-m", "GPU_PACKAGE_POWER"}, 1, "metric GPU_PACKAGE_POWER crossed threshold"},  // 0
      {{"-m", "GPU_HEALTH", "-t", "1000"}, 2, "metric GPU_HEALTH not found"},
      {{"-m", "GPU_GFX_BUSY_INSTANTANEOUS"}, 2, "metric GPU_GFX_BUSY_INSTANTANEOUS not found"},
      {{"--metric="}, 2, "metric  not found"},
      {{"-t", "5"}, 2, "mandatory field metric missing in cli query"},
      {{"-m", "GPU_PACKAGE_POWER", "-t", "500", "extra", "words"}, 0, ""},
  };
  for (const auto& c : cases) {
    // The flags are joined into one string so that a failure message names the case.
    std::string line;
    for (const auto& f : c.flags) line += f + " ";
    EXPECT_RUN(Counter(c.flags), c.status, c.out) << line;
  }
}

// A value under a key that names no field is skipped whatever its bytes; the
// answer is judged on what it holds.
TEST_F(Checks, InvalidTextUnderAnUnknownKeyIsSkipped) {
  exporter_.Answer("/gpumetrics", 200,
                   "{\"Vendor\":\"\xe9\",\"Note\":\"\\ud800\","
                   "\"Response\":[{\"Stats\":{\"PackagePower\":500}}]}");
  EXPECT_RUN(Counter({"-m", "GPU_PACKAGE_POWER", "-t", "400"}), 1,
             "metric GPU_PACKAGE_POWER crossed threshold");
  // The same answer at a threshold of 500 must give 0. Together with the run above this shows that
  // the power was really read as 500, since an answer that failed to decode would give 2.
  EXPECT_RUN(Counter({"-m", "GPU_PACKAGE_POWER", "-t", "500"}), 0, "");
  // Here the bad byte sits under a key that does name a field. The whole answer then fails to
  // decode, so the valid power of 500 beside it is not used and the result is 2 instead of 1.
  exporter_.Answer("/gpumetrics", 200,
                   "{\"Response\":[{\"Status\":{\"SerialNum\":\"\xe9\"},"
                   "\"Stats\":{\"PackagePower\":500}}]}");
  EXPECT_RUN(Counter({"-m", "GPU_PACKAGE_POWER", "-t", "400"}), 2,
             "metric GPU_PACKAGE_POWER not found");
}

TEST_F(Checks, CounterLogsUrlAndBody) {
  // The highest power is 450, so the run passes and prints nothing; what it did shows only in the
  // log.
  EXPECT_RUN(Counter({"-m", "GPU_PACKAGE_POWER", "-t", "500"}), 0, "");
  std::string log = HostLog();
  EXPECT_NE(log.find("metrics endpoint url=http://" + exporter_.address() + "/gpumetrics"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("counter metrics response="), std::string::npos) << log;
  EXPECT_NE(log.find("level=info"), std::string::npos) << log;
}

TEST_F(Checks, MalformedAddressesAreRejectedBeforeAnyQuery) {
  // Each entry breaks the form of an IPv4 address with a port in one way: a host name, no port, an
  // empty port, a leading space, a six-digit port, an IPv6 address and a path after the port.
  for (const char* address : {"localhost:5000", "10.1.2.3", "10.1.2.3:", " 10.1.2.3:5000",
                              "1.2.3.4:123456", "[::1]:5000", "1.2.3.4:80/x"}) {
    EXPECT_RUN(Run({"query", "counter-metric", "--address", address, "-m", "GPU_CLOCK"}), 2,
               "invalid input address format")
        << address;
    EXPECT_RUN(Run({"query", "inband-ras-errors", "--address", address}), 2,
               "invalid input address format")
        << address;
    // The gauge check words this error differently from the other two. It is given -m and -t
    // because without them it would report missing mandatory fields.
    EXPECT_RUN(Run({"query", "gauge-metric", "--address", address, "-m", "x", "-t", "1"}), 2,
               "invalid address format")
        << address;
  }
  EXPECT_TRUE(exporter_.Targets().empty());
}

TEST_F(Checks, AnswerThatDoesNotDecodeIsNotFound) {
  // The status is 200, so the query itself succeeds and only the decoding fails. Reading the text
  // as a node without GPUs would compare 0 with the default threshold 0 and give status 0, which
  // is why 2 is expected.
  exporter_.Answer("/gpumetrics", 200, "Internal Server Error");
  EXPECT_RUN(Counter({"-m", "GPU_NODES_TOTAL"}), 2, "metric GPU_NODES_TOTAL not found");
  EXPECT_NE(HostLog().find("unable to parse metrics response. error:"), std::string::npos);
}

// An error page whose body happens to decode ({} holds no GPU) must not pass
// as a node with zero GPUs.
TEST_F(Checks, ErrorPageIsAFailedQuery) {
  // With the status ignored, {} would count as 0 GPUs, which is within the threshold of 5, and
  // both checks would wrongly return 0.
  exporter_.Answer("/gpumetrics", 500, "{}");
  EXPECT_RUN(Counter({"-m", "GPU_NODES_TOTAL", "-t", "5"}), 2, "unable to query metrics endpoint");
  EXPECT_RUN(Gauge({"-m", "GPU_NODES_TOTAL", "-t", "5", "--address", exporter_.address()}), 2,
             "unable to query metrics endpoint");
  EXPECT_NE(HostLog().find("unable to query metrics endpoint. error:HTTP status 500"),
            std::string::npos);
}

TEST_F(Checks, GaugeFromTheExporter) {
  std::string address = exporter_.address();
  // The gauge check keeps fractions where the counter check drops them: 10.9 crosses 10 here but
  // is only equal to the threshold 10.9. It also demands a threshold, while the counter check
  // falls back to 0. The metric name is printed back in the spelling it was given.
  struct {
    std::vector<std::string> flags;
    int status;
    std::string out;
  } cases[] = {
      {{"-m", "GPU_EDGE_TEMPERATURE", "-t", "10"}, 1, "metric GPU_EDGE_TEMPERATURE crossed threshold"},
      {{"-m", "GPU_EDGE_TEMPERATURE", "-t", "10.9"}, 0, ""},
      {{"-m", "gpu_health", "-t", "1"}, 2, "metric gpu_health not found"},
      {{"-m", "GPU_EDGE_TEMPERATURE"}, 2, "mandatory fields missing in cli query"},
      {{"-t", "1"}, 2, "mandatory fields missing in cli query"},
  };
  for (const auto& c : cases) {
    // The case is const, so its flags are copied before the address is appended.
    std::vector<std::string> flags = c.flags;
    flags.insert(flags.end(), {"--address", address});
    EXPECT_RUN(Gauge(flags), c.status, c.out);
  }
}

// The samples 70.5 and 81 are chosen so that only the larger one crosses a threshold of 80; their
// mean, 75.75, would not. The half second in the timestamp is there for the test of the log line,
// which expects it with three decimals.
constexpr char kTwoSamples[] = R"({"status":"success","data":{"resultType":"vector","result":[
  {"metric":{"hostname":"node-1"},"value":[1700000000.5,"70.5"]},
  {"metric":{"hostname":"node-1"},"value":[1700000000.5,"81"]}]}})";

TEST_F(Checks, GaugeAverageFromPrometheus) {
  ScriptedPeer prometheus;
  prometheus.Answer("/api/v1/query", 200, kTwoSamples);
  std::string endpoint = "http://" + prometheus.address();
  // The duration flag is what turns the gauge check from the exporter to Prometheus, and its value
  // becomes the range in the query text.
  std::vector<std::string> base = {"-m", "gpu_edge_temperature", "-d", "5m"};
  auto with = [&](std::vector<std::string> more) {
    std::vector<std::string> flags = base;
    flags.insert(flags.end(), more.begin(), more.end());
    return flags;
  };
  // The endpoint comes from the flag here and from PROMETHEUS_ENDPOINT in the next run. A
  // threshold of 80 is crossed by 81, and one of 81 is not.
  EXPECT_RUN(Gauge(with({"-t", "80", "--prometheus-endpoint", endpoint})), 1,
             "metric gpu_edge_temperature crossed threshold");
  EXPECT_RUN(Gauge(with({"-t", "81"}), {"PROMETHEUS_ENDPOINT=" + endpoint}), 0, "");
  // --address is not consulted for a duration query.
  EXPECT_RUN(Gauge(with({"-t", "81", "--address", "bad", "--prometheus-endpoint", endpoint})), 0,
             "");
  // None of the three runs so far may have asked the exporter, although it has an answer ready for
  // /gpumetrics.
  EXPECT_TRUE(exporter_.Targets().empty());

  // The host name label is this node's name.
  EXPECT_RUN(Gauge(with({"-t", "90", "--prometheus-endpoint", endpoint}),
                   {"DS_NODE_NAME=ds-node", "NODE_NAME=node-2"}),
             0, "");
  EXPECT_RUN(Gauge(with({"-t", "90", "--prometheus-endpoint", endpoint}),
                   {"DS_NODE_NAME=", "NODE_NAME=node-2"}),
             0, "");
  std::vector<std::string> queries = prometheus.Params("/api/v1/query", "query");
  // One query for each of the five runs above. This must be an ASSERT, since the lines below index
  // into the vector up to position 4.
  ASSERT_EQ(queries.size(), 5u);
  EXPECT_EQ(queries[0], R"(avg_over_time(gpu_edge_temperature{hostname="node-1"}[5m]))");
  // The fourth run sets both variables, and DS_NODE_NAME wins over NODE_NAME. In the fifth,
  // DS_NODE_NAME is set but holds nothing, so NODE_NAME is used.
  EXPECT_EQ(queries[3], R"(avg_over_time(gpu_edge_temperature{hostname="ds-node"}[5m]))");
  EXPECT_EQ(queries[4], R"(avg_over_time(gpu_edge_temperature{hostname="node-2"}[5m]))");
}

TEST_F(Checks, GaugePrometheusFailures) {
  ScriptedPeer prometheus;
  // A well-formed answer that holds no samples. The query counts as successful and the metric as
  // not found, which is a different message from that of an endpoint that cannot be reached.
  prometheus.Answer("/api/v1/query", 200,
                    R"({"status":"success","data":{"resultType":"matrix","result":[]}})");
  std::vector<std::string> flags = {"-m", "GPU_POWER_USAGE", "-t", "1", "-d", "5m"};
  EXPECT_RUN(Gauge(flags), 2, "prometheus endpoint is not specified");
  auto with_endpoint = [&](const std::string& endpoint) {
    std::vector<std::string> f = flags;
    f.insert(f.end(), {"--prometheus-endpoint", endpoint});
    return f;
  };
  // An endpoint flag with nothing in it is treated like a missing one.
  EXPECT_RUN(Gauge(with_endpoint("")), 2, "prometheus endpoint is not specified");
  EXPECT_RUN(Gauge(with_endpoint("http://" + prometheus.address())), 2,
             "metric GPU_POWER_USAGE not found");
  int closed_port;
  {
    // The peer is created only to obtain a port number. It is read before the inner scope ends and
    // the peer is destroyed, so the run below finds nobody listening there.
    ScriptedPeer gone;
    closed_port = gone.port();
  }
  EXPECT_RUN(Gauge(with_endpoint("http://127.0.0.1:" + std::to_string(closed_port))), 2,
             "unable to query prometheus endpoint");
}

// Every Prometheus answer ends in one of the check's statuses: nesting at the
// reader's limit is a result without values, deeper nesting, a NUL outside a
// string and a sample value in no form Prometheus writes are answers that
// cannot be read.
TEST_F(Checks, GaugePrometheusAnswersReadOrRefused) {
  using namespace std::string_literals;
  ScriptedPeer prometheus;
  std::string endpoint = "http://" + prometheus.address();
  // Inserts `result` as raw JSON text, so a case can also put something malformed in its place.
  auto answer = [](const std::string& type, const std::string& result) {
    return R"({"status":"success","data":{"resultType":")" + type + R"(","result":)" + result + "}}";
  };
  // Builds arrays nested `depth` deep: nest(2) is [[]]. The answer's outer object and its data
  // object add two levels, so nest(9998) makes 10000 levels in all, which is still read.
  auto nest = [](size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  // Wraps one sample value, written as a JSON string the way Prometheus sends it, in a vector of
  // one element.
  auto sample = [&](const std::string& value) {
    return answer("vector", R"([{"metric":{},"value":[1700000000,")" + value + R"("]}])");
  };
  // The NUL cases run at 0.5 and at 5 because the sample 1 before the NUL would give 1 and 0; both
  // must be refused. Their s suffix keeps the NUL, where a plain literal would end at it. A
  // leading space, hexadecimal and nan(...) are forms that strtod accepts but this check does not,
  // and 1e309 exceeds the range of a double. 5e2 is 500 and crosses 400, while -Inf lies below
  // every finite threshold.
  struct {
    std::string body;
    std::string threshold;
    int status;
    std::string out;
  } cases[] = {
      {answer("matrix", nest(9998)), "1", 2, "metric m not found"},
      {answer("scalar", nest(9998)), "1", 2, "metric m not found"},
      {answer("matrix", nest(100000)), "1", 2, "unable to query prometheus endpoint"},
      {answer("string", nest(1000000)), "1", 2, "unable to query prometheus endpoint"},
      {answer("matrix", "") + std::string(1000000, '['), "1", 2, "unable to query prometheus endpoint"},
      {sample("1") + "\0garbage"s, "0.5", 2, "unable to query prometheus endpoint"},
      {sample("1") + "\0garbage"s, "5", 2, "unable to query prometheus endpoint"},
      {sample(" 500"), "400", 2, "unable to query prometheus endpoint"},
      {sample("0x200"), "400", 2, "unable to query prometheus endpoint"},
      {sample("nan(123)"), "400", 2, "unable to query prometheus endpoint"},
      {sample("1e309"), "400", 2, "unable to query prometheus endpoint"},
      {sample("5e2"), "400", 1, "metric m crossed threshold"},
      {sample("-Inf"), "400", 0, ""},
  };
  // Bodies can be a million characters or longer, so a failure message shows just the first 120.
  for (const auto& c : cases) {
    prometheus.Answer("/api/v1/query", 200, c.body);
    EXPECT_RUN(Gauge({"-m", "m", "-t", c.threshold, "-d", "5m", "--prometheus-endpoint", endpoint}),
               c.status, c.out)
        << c.body.substr(0, 120);
  }
}

// The result's log line in its default text form: a vector's samples, or the
// type and the result's JSON text, keys in byte order.
TEST_F(Checks, GaugePrometheusResultLogLine) {
  ScriptedPeer prometheus;
  std::string endpoint = "http://" + prometheus.address();
  std::vector<std::string> flags = {"-m", "m", "-t", "100", "-d", "5m", "--prometheus-endpoint", endpoint};
  // The keys arrive out of order, values before metric and b before a, so the log can show that
  // they are sorted.
  prometheus.Answer("/api/v1/query", 200,
                    R"({"status":"success","data":{"resultType":"matrix","result":[)"
                    R"({"values":[[1700000000.5, "1"]],"metric":{"b":"2","a":"1"}}]}})");
  EXPECT_RUN(Gauge(flags), 2, "metric m not found");
  prometheus.Answer("/api/v1/query", 200, kTwoSamples);
  EXPECT_RUN(Gauge(flags), 0, "");
  // Read once after both runs, so the log holds the matrix line and the vector line.
  std::string log = HostLog();
  EXPECT_NE(log.find(R"(msg="gauge metrics prometheus endpoint response=matrix: )"
                     R"([{\"metric\":{\"a\":\"1\",\"b\":\"2\"},\"values\":[[1700000000.5,\"1\"]]}]")"),
            std::string::npos)
      << log;
  // Quotes and line feeds are escaped inside msg, so the samples are separated by a backslash and
  // an n instead of a real line break. The timestamp is written with three decimals,
  // 1700000000.500.
  EXPECT_NE(log.find(R"(msg="gauge metrics prometheus endpoint response={hostname=\"node-1\"} => )"
                     R"(70.5 @[1700000000.500]\n{hostname=\"node-1\"} => 81 @[1700000000.500]")"),
            std::string::npos)
      << log;
}

// Five entries under two records, three and two. ZFId 7 appears three times but in only two
// entries, and the empty entry has neither a severity nor a ZFId.
constexpr char kRas[] = R"({"CPER":[
  {"GPU":"AAECAwQFBgcICQoLDA0ODw==","CPEREntry":[{"Severity":2,"ZFId":[7,7,9]},{"ZFId":[9]},{}]},
  {"CPEREntry":[{"Severity":1},{"ZFId":[7]}]}]})";

TEST_F(Checks, InbandCounts) {
  exporter_.Answer("/inbandraserrors", 200, kRas);
  // Without a filter every entry counts, the empty one too, which makes 5. With --zfid an entry
  // counts once however often it lists the number: 7 is in the first entry (twice) and the last,
  // so the count is 2. ZFId 9 is also in two entries, which does not cross 2, and 8 is in none.
  // Without -t the threshold is 0.
  struct {
    std::vector<std::string> flags;
    int status;
    std::string out;
  } cases[] = {
      {{"-t", "4"}, 1, "error count 5 crossed threshold 4"},
      {{"-t", "5"}, 0, ""},
      {{}, 1, "error count 5 crossed threshold 0"},
      {{"--zfid", "7", "-t", "1"}, 1, "error count 2 crossed threshold 1"},
      {{"--zfid", "0x9", "-t", "2"}, 0, ""},
      {{"--zfid", "8"}, 0, ""},
  };
  for (const auto& c : cases) EXPECT_RUN(Inband(c.flags), c.status, c.out);
  EXPECT_NE(HostLog().find("inband-ras errors endpoint url=http://" + exporter_.address() +
                           "/inbandraserrors"),
            std::string::npos);
}

TEST_F(Checks, InbandSeverityTravelsAsOneQueryValue) {
  // An empty object counts as zero errors, so each run ends with 0 and the test can look only at
  // the request targets.
  exporter_.Answer("/inbandraserrors", 200, "{}");
  // The last value would break out of its parameter if sent as it stands: & would start a zfid
  // parameter and # a fragment. It must arrive as one escaped value, with the space as +.
  for (const char* severity : {"CPER_SEVERITY_FATAL", "", "A B&zfid=1#x"}) {
    EXPECT_RUN(Inband({"-s", severity}), 0, "");
  }
  // With no -s at all the parameter is left out, unlike the run above whose severity is given but
  // blank.
  EXPECT_RUN(Inband({}), 0, "");
  EXPECT_EQ(exporter_.Targets(),
            (std::vector<std::string>{"/inbandraserrors?severity=CPER_SEVERITY_FATAL",
                                      "/inbandraserrors?severity=",
                                      "/inbandraserrors?severity=A+B%26zfid%3D1%23x",
                                      "/inbandraserrors"}));
}

// An in-band answer larger than a body held whole may be, sent in pieces that
// cut its records anywhere: every record counts. A status after the records
// still decides the verdict.
TEST_F(Checks, InbandLargeAnswersInPieces) {
  const int records = 140000;
  std::string body = R"({"CPER":[{"GPU":"AAECAwQFBgcICQoLDA0ODw==","CPEREntry":[)";
  // The padding alone makes 140000 * 480 = 67200000 bytes, just above the 64 MiB (67108864) that
  // the ASSERT below demands. Fewer records or a shorter pad may bring the body under that size.
  const std::string pad(480, 'c');
  // The ZFId cycles through 0, 1 and 2. As 140000 is 3 * 46666 + 2, the numbers 0 and 1 occur
  // 46667 times and 2 occurs 46666 times, so a filter on 2 has a count of its own.
  for (int i = 0; i < records; ++i) {
    if (i > 0) body += ',';
    body += R"({"RecordId":"r)" + std::to_string(i) + R"(","Severity":2,"CreatorId":")" + pad +
            R"(","ZFId":[)" + std::to_string(i % 3) + "]}";
  }
  // Closes the entries, the record and the CPER array but leaves the outer object open, so that
  // the two answers below can end it differently.
  body += "]}]";
  ASSERT_GT(body.size(), size_t{64} << 20);
  exporter_.AnswerInPieces("/inbandraserrors", body + "}", 65521);
  // The threshold is one below the total, so losing or repeating a single record at a cut would
  // change the status or the printed count.
  EXPECT_RUN(Inband({"-t", std::to_string(records - 1)}), 1,
             "error count 140000 crossed threshold 139999");
  // The pair of thresholds pins the filtered count to exactly 46666.
  EXPECT_RUN(Inband({"--zfid", "2", "-t", "46666"}), 0, "");
  EXPECT_RUN(Inband({"--zfid", "2", "-t", "46665"}), 1, "error count 46666 crossed threshold 46665");
  // The status comes after all the records have gone by, and a different piece size moves the
  // cuts. The threshold of 1000000 is far above the count, so a check that ignored the late status
  // would return 0.
  exporter_.AnswerInPieces("/inbandraserrors", body + R"(,"ApiStatus":3})", 4099);
  EXPECT_RUN(Inband({"-t", "1000000"}), 2, "unable to query inband ras errors");
  EXPECT_NE(HostLog().find("inband ras errors response has non-zero api status: 3"),
            std::string::npos);
}

TEST_F(Checks, InbandAnswersThatCannotBeCountedFail) {
  // These are text that is not JSON, an error status without records, an error status beside a
  // record, and a severity given as text where a number is expected. The threshold of 10 is above
  // what they hold, so a lenient reading would show up as status 0.
  for (const char* body : {"not json", R"({"ApiStatus":1})",
                           R"({"ApiStatus":5,"CPER":[{"CPEREntry":[{}]}]})",
                           R"({"CPER":[{"CPEREntry":[{"Severity":"CPER_SEVERITY_FATAL"}]}]})"}) {
    exporter_.Answer("/inbandraserrors", 200, body);
    EXPECT_RUN(Inband({"-t", "10"}), 2, "unable to query inband ras errors") << body;
  }
  // All four print the same line, and only the log tells a parse error from an error status. The
  // counter check differs here: it reports an answer it cannot decode as a metric not found.
  std::string log = HostLog();
  EXPECT_NE(log.find("unable to parse inband RAS errors response. error:"), std::string::npos);
  EXPECT_NE(log.find("inband ras errors response has non-zero api status: 5"), std::string::npos);
}

// A NUL byte after the answer is text after the object, not its end; a value
// under a key that matches no field is skipped, a number of any size included.
TEST_F(Checks, AnswersEndOnlyWhereTheTextEnds) {
  using namespace std::string_literals;
  // The s suffix makes this a string of length one; built from a plain literal it would be empty.
  const std::string nul = "\0"s;
  // The in-band body is tried at 1 and at 5 because its two entries would give 1 and 0 if reading
  // stopped at the NUL. The number 1e400 is harmless under Note, which matches no field, but under
  // EnergyConsumed it makes the whole answer unreadable, and the power of 500 is lost with it.
  struct {
    std::string path, body;
    bool inband;
    std::vector<std::string> flags;
    int status;
    std::string out;
  } cases[] = {
      {"/inbandraserrors", R"({"CPER":[{"CPEREntry":[{},{}]}]})" + nul + "this is not JSON", true,
       {"-t", "1"}, 2, "unable to query inband ras errors"},
      {"/inbandraserrors", R"({"CPER":[{"CPEREntry":[{},{}]}]})" + nul + "this is not JSON", true,
       {"-t", "5"}, 2, "unable to query inband ras errors"},
      {"/gpumetrics", R"({"Response":[{"Stats":{"PackagePower":500}}]})" + nul + "garbage", false,
       {"-m", "GPU_PACKAGE_POWER", "-t", "400"}, 2, "metric GPU_PACKAGE_POWER not found"},
      {"/inbandraserrors", R"({"CPER":[{"CPEREntry":[{},{}]}],"Note":1e400})", true, {"-t", "1"},
       1, "error count 2 crossed threshold 1"},
      {"/gpumetrics", R"({"Response":[{"Stats":{"PackagePower":500}}],"x":-1e999})", false,
       {"-m", "GPU_PACKAGE_POWER", "-t", "400"}, 1, "metric GPU_PACKAGE_POWER crossed threshold"},
      {"/gpumetrics", R"({"Response":[{"Stats":{"PackagePower":500,"EnergyConsumed":1e400}}]})",
       false, {"-m", "GPU_PACKAGE_POWER", "-t", "400"}, 2,
       "metric GPU_PACKAGE_POWER not found"},
  };
  for (const auto& c : cases) {
    exporter_.Answer(c.path, 200, c.body);
    EXPECT_RUN(c.inband ? Inband(c.flags) : Counter(c.flags), c.status, c.out) << c.body;
  }
  // The object before the NUL is 32 characters long, which puts the error at column 33.
  std::string log = HostLog();
  // The NUL is named as the library names any other invalid character.
  EXPECT_NE(log.find("unable to parse inband RAS errors response. error:parse error at line 1, "
                     "column 33: syntax error while parsing value - invalid literal; last read: "),
            std::string::npos)
      << log;
  // The text last read is quoted with the NUL spelled out as <U+0000>, so no raw NUL gets into the
  // log line.
  EXPECT_NE(log.find("CPEREntry\\\":[{},{}]}]}<U+0000>'; expected end of input"), std::string::npos)
      << log;
  EXPECT_NE(log.find("unable to parse metrics response. error:number overflow parsing '1e400'"),
            std::string::npos)
      << log;
}

// The status is the verdict even when its line cannot be written; the lost
// output is logged.
TEST_F(Checks, LostOutputKeepsTheVerdictAndIsLogged) {
  // The command is spelled out because the Counter helper offers no way to redirect output.
  // Opening /dev/full succeeds, but each write to it fails with "no space left on device". The
  // reading of 450 against 400 must still give 1.
  const std::vector<std::string> args = {"query", "counter-metric", "--address",
                                         exporter_.address(), "-m", "GPU_PACKAGE_POWER", "-t",
                                         "400"};
  fake::RunResult r =
      fake::Run(VITALPROBE_BIN, args, {.env = Environment({}), .out_file = "/dev/full"});
  EXPECT_EQ(r.exit_code, 1) << r.err;
  // The same holds for help text, whose status stays 0.
  r = fake::Run(VITALPROBE_BIN, {"--help"}, {.env = Environment({}), .out_file = "/dev/full"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  std::string log = HostLog();
  const std::string line = "msg=\"unable to write the output\" "
                           "error=\"write /dev/stdout: no space left on device\"";
  // Each of the two runs logs the line once, so it is searched for again just past the first
  // match. The ASSERT keeps `first + 1` from being computed from npos.
  size_t first = log.find(line);
  ASSERT_NE(first, std::string::npos) << log;
  EXPECT_NE(log.find(line, first + 1), std::string::npos) << log;
}

}  // namespace
}  // namespace e2e
