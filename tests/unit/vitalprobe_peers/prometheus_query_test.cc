// The Prometheus instant query: its request (path, parameters, token, TLS)
// against a scripted API on the simulated exporter, and the scraped average
// from the real prometheus server.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "fakes/exporter/fake_exporter.h"
#include "fakes/prometheus/prometheus_server.h"
#include "support/shared_pki.h"
#include "support/test_host.h"
#include "vitalprobe/prometheus/promql.h"
#include "vitalprobe/prometheus/query.h"

namespace vitalprobe::prometheus {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using vpnet_test::SharedPki;

constexpr const char* kVector = R"({"status":"success","data":{"resultType":"vector","result":[
  {"metric":{"hostname":"node-1","gpu_id":"0"},"value":[1741083072,"300"]},
  {"metric":{"hostname":"node-1","gpu_id":"1"},"value":[1741083072,"450.25"]}]}})";

class PrometheusQueryTest : public vpnet_test::HostTest {
 protected:
  std::unique_ptr<fake::FakeExporter> StartApi(fake::ExporterOptions options = {}) {
    std::string error;
    auto api = fake::FakeExporter::Start(std::move(options), &error);
    EXPECT_TRUE(api) << error;
    if (api) api->Script("/prom/api/v1/query", {.body = kVector});
    return api;
  }
  std::string File(const std::string& name, const std::string& content) {
    vpnet_test::WriteFile(dir_ / name, content);
    return dir_ / name;
  }
  vpnet_test::TempDir dir_;
};

TEST_F(PrometheusQueryTest, InstantQueryRequest) {
  auto api = StartApi();
  ASSERT_TRUE(api);
  std::string query = GaugeQuery("gpu_package_power", "node-1", "5m");
  Result<QueryResult> result = QueryPrometheusEndpoint(api->BaseURL() + "/prom/", query, {}, host());
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_THAT(ParsePromethuesResponse(*result), ElementsAre(300, 450.25));

  std::vector<fake::SeenRequest> requests = api->Requests();
  ASSERT_EQ(requests.size(), 1u);
  const fake::SeenRequest& seen = requests[0];
  EXPECT_EQ(seen.path, "/prom/api/v1/query");
  EXPECT_EQ(seen.params.find("query")->second, R"(avg_over_time(gpu_package_power{hostname="node-1"}[5m]))");
  EXPECT_EQ(seen.params.find("time")->second, "1741083072.000");
  EXPECT_EQ(seen.target.find('"'), std::string::npos);  // sent URL-encoded
}

// The answer is read as it arrives, under the cap of a body held whole: a
// well-formed answer padded past it fails as one the reader gives up on.
TEST_F(PrometheusQueryTest, AnswerIsCapped) {
  auto api = StartApi();
  ASSERT_TRUE(api);
  const std::string padded = kVector + std::string(http::kMaxBodyBytes + 1 - std::strlen(kVector), ' ');
  api->Script("/padded/api/v1/query", {.body = padded});
  api->Script("/generated/api/v1/query", {.generated_bytes = http::kMaxBodyBytes + 1});
  for (const char* path : {"/padded", "/generated"}) {
    Result<QueryResult> result = QueryPrometheusEndpoint(api->BaseURL() + path, "up", {}, host());
    ASSERT_FALSE(result.ok()) << path;
    EXPECT_EQ(result.error(),
              "query prometheus endpoint failed with error: response body exceeds the limit of 67108864 bytes")
        << path;
  }
}

TEST_F(PrometheusQueryTest, OnlyThePrometheusTokenIsSent) {
  auto api = StartApi();
  ASSERT_TRUE(api);
  std::string prom_token = File("prom-token", "p-t0ken");
  std::string exporter_token = File("exporter-token", "e-t0ken");
  struct Case {
    std::string name;
    std::string prometheus_token, exporter_token;
    std::string header;
  } cases[] = {
      {"Prometheus token alone", prom_token, "", "Bearer p-t0ken"},
      {"exporter token alone", "", exporter_token, ""},
      {"both", prom_token, exporter_token, "Bearer p-t0ken"},
  };
  for (const Case& c : cases) {
    AuthInfo auth;
    auth.PrometheusBearerTokenPath = c.prometheus_token;
    auth.ExporterBearerTokenPath = c.exporter_token;
    ASSERT_TRUE(QueryPrometheusEndpoint(api->BaseURL() + "/prom", "up", auth, host()).ok()) << c.name;
    EXPECT_EQ(api->Requests().back().Header("Authorization"), c.header) << c.name;
  }

  AuthInfo unreadable;
  unreadable.PrometheusBearerTokenPath = dir_.path();
  ASSERT_TRUE(QueryPrometheusEndpoint(api->BaseURL() + "/prom", "up", unreadable, host()).ok());
  EXPECT_EQ(api->Requests().back().Header("Authorization"), "");
  EXPECT_THAT(host().LogText(), HasSubstr("unable to read prometheus bearer token. error:"));
  EXPECT_THAT(host().LogText(), testing::Not(HasSubstr("t0ken")));
}

TEST_F(PrometheusQueryTest, TlsWithItsOwnRootFileAndTheClientCertificate) {
  const fake::Pki& pki = SharedPki();
  auto api = StartApi({.tls = fake::TlsFiles{pki.server_cert, pki.server_key, pki.ca_cert}});
  ASSERT_TRUE(api);
  AuthInfo auth;
  auth.PrometheusRootCAPath = pki.ca_cert;
  auth.ClientCertPath = vpnet_test::FolderWith({{"tls.crt", pki.client_cert}, {"tls.key", pki.client_key}});
  auth.ExporterRootCAPath = dir_ / "not-used";
  Result<QueryResult> result = QueryPrometheusEndpoint(api->BaseURL() + "/prom", "up", auth, host());
  ASSERT_TRUE(result.ok()) << result.error();

  auth.PrometheusRootCAPath = dir_.path();  // a folder cannot be read: logged, plain settings
  result = QueryPrometheusEndpoint(api->BaseURL() + "/prom", "up", auth, host());
  ASSERT_FALSE(result.ok());
  EXPECT_THAT(result.error(), HasSubstr("query prometheus endpoint failed with error: "));
  EXPECT_THAT(host().LogText(), HasSubstr("unable to read prometheus endpoint root ca certificate. error:"));
}

TEST_F(PrometheusQueryTest, Failures) {
  auto api = StartApi();
  ASSERT_TRUE(api);
  api->Script("/bad/api/v1/query", {.status = 400,
                                    .body = R"({"status":"error","errorType":"bad_data","error":"parse error"})"});
  api->Script("/matrix/api/v1/query",
              {.body = R"({"status":"success","data":{"resultType":"matrix","result":[]}})"});
  struct Case {
    std::string endpoint;
    std::string error;  // empty: succeeds without values
  } cases[] = {
      {"ftp://127.0.0.1:21", "error creating prometheus client: "},
      {"127.0.0.1:9090", "error creating prometheus client: "},
      {api->BaseURL() + "/prom?x=1", "error creating prometheus client: "},
      {api->BaseURL() + "/bad", "query prometheus endpoint failed with error: bad_data: parse error"},
      {api->BaseURL() + "/missing", "query prometheus endpoint failed with error: server error: HTTP status 404"},
      {api->BaseURL() + "/matrix", ""},
  };
  for (const Case& c : cases) {
    Result<QueryResult> result = QueryPrometheusEndpoint(c.endpoint, "up", {}, host());
    if (c.error.empty()) {
      ASSERT_TRUE(result.ok()) << result.error();
      EXPECT_TRUE(ParsePromethuesResponse(*result).empty());
    } else {
      ASSERT_FALSE(result.ok()) << c.endpoint;
      EXPECT_THAT(result.error(), testing::StartsWith(c.error)) << c.endpoint;
    }
  }
  EXPECT_EQ(host().LogText(), "");  // the check logs these, not the query
}

TEST_F(PrometheusQueryTest, EndpointFromFlagElseEnvironment) {
  host().vars["PROMETHEUS_ENDPOINT"] = "http://127.0.0.1:9090";
  EXPECT_EQ(PrometheusEndpoint(std::nullopt, host()), "http://127.0.0.1:9090");
  EXPECT_EQ(PrometheusEndpoint(std::string("http://[::1]:9091"), host()), "http://[::1]:9091");
  EXPECT_EQ(PrometheusEndpoint(std::string(), host()), "");
  host().vars.clear();
  EXPECT_EQ(PrometheusEndpoint(std::nullopt, host()), "");
}

TEST_F(PrometheusQueryTest, AverageScrapedByTheRealServer) {
  if (fake::PrometheusServer::Program().empty()) {
    GTEST_SKIP() << "the prometheus program is not installed";
  }
  std::string error;
  auto exporter = fake::FakeExporter::Start({}, &error);
  ASSERT_TRUE(exporter) << error;
  exporter->Script("/metrics", {.body = "# TYPE gpu_package_power gauge\n"
                                        "gpu_package_power{hostname=\"node-1\",gpu_id=\"0\"} 300\n"
                                        "gpu_package_power{hostname=\"node-1\",gpu_id=\"1\"} 450.5\n"
                                        "gpu_package_power{hostname=\"node-2\",gpu_id=\"0\"} 999\n",
                                .content_type = "text/plain; version=0.0.4"});
  vpnet_test::TempDir storage;
  auto prometheus = fake::PrometheusServer::Start(storage.path(), exporter->Address(), &error);
  ASSERT_TRUE(prometheus) << error;
  ASSERT_TRUE(prometheus->WaitForSamples("gpu_package_power", 3, 60s, &error)) << error << prometheus->Log();

  host().now = std::chrono::system_clock::now();
  Result<QueryResult> result =
      QueryPrometheusEndpoint(prometheus->BaseURL(), GaugeQuery("gpu_package_power", "node-1", "1m"), {}, host());
  ASSERT_TRUE(result.ok()) << result.error();
  std::vector<double> values = ParsePromethuesResponse(*result);
  std::sort(values.begin(), values.end());
  EXPECT_THAT(values, ElementsAre(300, 450.5)) << result->String();
}

}  // namespace
}  // namespace vitalprobe::prometheus
