// Kubernetes discovery against the simulated API server and exporter on
// loopback: kubeconfig and in-cluster settings, selectors, service rules,
// the cache written and reused, and the failures that end in no URL.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>

#include "fakes/exporter/fake_exporter.h"
#include "fakes/kube/fake_kube.h"
#include "support/shared_pki.h"
#include "support/test_host.h"
#include "vitalprobe/discovery/cache.h"
#include "vitalprobe/discovery/discovery.h"
#include "vitalprobe/discovery/kubernetes.h"
#include "vitalprobe/discovery/paths.h"
#include "vitalprobe/cmd/exporter_query.h"
#include "vitalprobe/kube/client.h"
#include "vitalprobe/kube/config.h"

namespace vitalprobe::discovery {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using vpnet_test::ReadFile;
using vpnet_test::SharedPki;

constexpr const char* kToken = "sa-token";
const std::map<std::string, std::string> kExporterLabels = {{"app.kubernetes.io/name", "metrics-exporter"}};

class KubeDiscoveryTest : public vpnet_test::HostTest {
 protected:
  void SetUp() override {
    HostTest::SetUp();
    std::string error;
    exporter_ = fake::FakeExporter::Start({}, &error);
    ASSERT_TRUE(exporter_) << error;
    exporter_->Script("/gpumetrics", {.body = R"({"Response":[]})"});
    StartKube("127.0.0.1");
  }

  void StartKube(const std::string& host) {
    std::string error;
    const fake::Pki& pki = SharedPki();
    kube_ = fake::FakeKube::Start({.host = host, .tls = fake::TlsFiles{pki.server_cert, pki.server_key},
                                   .token = kToken},
                                  &error);
    ASSERT_TRUE(kube_) << error;
    kube_->SetPods({
        {.name = "exporter-far", .namespace_ = "gpu", .labels = kExporterLabels, .node_name = "node-2",
         .host_ip = "127.0.0.2", .pod_ip = "127.0.0.2"},
        {.name = "unrelated", .namespace_ = "gpu", .labels = {{"app.kubernetes.io/name", "other"}},
         .node_name = "node-1", .host_ip = "127.0.0.1", .pod_ip = "127.0.0.1"},
        {.name = "exporter-near", .namespace_ = "gpu", .labels = kExporterLabels, .node_name = "node-1",
         .host_ip = "127.0.0.1", .pod_ip = "127.0.0.1"},
    });
    kube_->SetServices({
        {.name = "kube-dns", .namespace_ = "kube-system", .ports = {{.name = "http", .port = 53}}},
        {.name = "gpu-metrics-exporter", .namespace_ = "gpu",
         .ports = {{.name = "metrics", .port = 1}, {.name = "http", .port = exporter_->port()}}},
    });
  }

  // A kubeconfig for the fake API server; `user` is the body of its user.
  std::string Kubeconfig(const std::string& user = std::string("    token: ") + kToken + "\n",
                         const std::string& ca = "") {
    std::string path = dir_ / ("kubeconfig-" + std::to_string(++configs_));
    vpnet_test::WriteFile(path, "apiVersion: v1\ncurrent-context: test\n"
                                "contexts:\n- name: test\n  context: {cluster: fake, user: probe}\n"
                                "clusters:\n- name: fake\n  cluster:\n    server: " + kube_->BaseURL() +
                                    "\n    certificate-authority: " + (ca.empty() ? SharedPki().ca_cert : ca) +
                                    "\nusers:\n- name: probe\n  user:\n" + user);
    return path;
  }

  std::string CacheText() { return ReadFile(host().Path(kEndpointCacheFile)); }

  vpnet_test::TempDir dir_;
  int configs_ = 0;
  std::unique_ptr<fake::FakeExporter> exporter_;
  std::unique_ptr<fake::FakeKube> kube_;
};

TEST_F(KubeDiscoveryTest, KubeconfigThenCacheForBothEndpoints) {
  std::string base = "http://127.0.0.1:" + std::to_string(exporter_->port());
  Result<std::string> url = GetGPUMetricsEndpointURL(host(), Kubeconfig(), "node-1", false);
  ASSERT_TRUE(url.ok()) << url.error();
  EXPECT_EQ(*url, base + "/gpumetrics");

  // One list of pods of this node, one of the pod's namespace's services.
  std::vector<fake::SeenRequest> seen = kube_->Requests();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].path, "/api/v1/pods");
  EXPECT_EQ(seen[0].params.find("labelSelector")->second, "app.kubernetes.io/name=metrics-exporter");
  EXPECT_EQ(seen[0].params.find("fieldSelector")->second, "spec.nodeName=node-1");
  EXPECT_EQ(seen[0].Header("Authorization"), std::string("Bearer ") + kToken);
  EXPECT_EQ(seen[1].path, "/api/v1/namespaces/gpu/services");
  EXPECT_EQ(CacheText(), R"({"timestamp":"2025-03-04T10:11:12Z","url":")" + base + R"("})");
  struct stat st;
  ASSERT_EQ(::stat(host().Path(kEndpointCacheFile).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 022, 0u);
  EXPECT_THAT(host().LogText(),
              HasSubstr("cache not found or stale. Querying K8s API server for metrics endpoint URL"));
  EXPECT_THAT(host().LogText(), Not(HasSubstr(kToken)));

  // The next check, a year later, reads the cache and not the API.
  host().now += std::chrono::hours(24 * 365);
  Result<std::string> inband = GetGPUInbandRASErrorsURL(host(), Kubeconfig(), "node-1", false);
  ASSERT_TRUE(inband.ok()) << inband.error();
  EXPECT_EQ(*inband, base + "/inbandraserrors");
  EXPECT_EQ(kube_->Requests().size(), 2u);
  EXPECT_THAT(host().LogText(), HasSubstr("returning cached inband RAS errors URL: " + base + "/inbandraserrors"));

  auto answer = QueryExporterEndpoint(*url, {}, host());
  ASSERT_TRUE(answer.ok()) << answer.error();
  EXPECT_EQ(answer->body, R"({"Response":[]})");
}

TEST_F(KubeDiscoveryTest, InClusterSettings) {
  std::string sa(kube::kServiceAccountDir);
  host().Write(sa + "/token", std::string(kToken) + "\n");
  host().Write(sa + "/ca.crt", ReadFile(SharedPki().ca_cert));
  host().Write(sa + "/namespace", "gpu\n");
  host().vars["KUBERNETES_SERVICE_HOST"] = "127.0.0.1";
  host().vars["KUBERNETES_SERVICE_PORT"] = std::to_string(kube_->port());

  Result<std::string> url = GetGPUMetricsEndpointURL(host(), "", "node-1", false);
  ASSERT_TRUE(url.ok()) << url.error();
  EXPECT_EQ(*url, "http://127.0.0.1:" + std::to_string(exporter_->port()) + "/gpumetrics");
  EXPECT_EQ(kube_->Requests().size(), 2u);
}

TEST_F(KubeDiscoveryTest, NodePortOverIPv6) {
  std::string error;
  exporter_ = fake::FakeExporter::Start({.host = "::1"}, &error);
  ASSERT_TRUE(exporter_) << error;
  exporter_->Script("/gpumetrics", {.body = "{}"});
  StartKube("::1");
  kube_->SetPods({{.name = "exporter", .namespace_ = "gpu", .labels = kExporterLabels, .node_name = "node-1",
                   .host_ip = "::1", .pod_ip = "fd00::9"}});
  kube_->SetServices({{.name = "metrics-exporter", .namespace_ = "gpu", .type = "NodePort",
                       .ports = {{.name = "exporter-port", .port = 5000, .node_port = exporter_->port()}}}});

  Result<std::string> url = GetGPUMetricsEndpointURL(host(), Kubeconfig(), "node-1", false);
  ASSERT_TRUE(url.ok()) << url.error();
  EXPECT_EQ(*url, "http://[::1]:" + std::to_string(exporter_->port()) + "/gpumetrics");
  auto answer = QueryExporterEndpoint(*url, {}, host());
  ASSERT_TRUE(answer.ok()) << answer.error();
  EXPECT_EQ(answer->body, "{}");
}

TEST_F(KubeDiscoveryTest, NothingFound) {
  struct Case {
    std::string name;
    std::function<void()> arrange;
    std::string node = "node-1";
    std::string log = "";  // a line expected in the log; "" for none beyond the miss
  } cases[] = {
      {.name = "an exporter pod only on another node", .arrange = [] {}, .node = "node-3"},
      {.name = "no exporter service",
       .arrange = [&] { kube_->SetServices({{.name = "kube-dns", .namespace_ = "gpu"}}); },
       .log = "error retrieving metrics exporter service. Error:metrics exporter service not found"},
      {.name = "an unusable service type",
       .arrange = [&] {
         kube_->SetServices({{.name = "metrics-exporter", .namespace_ = "gpu", .type = "LoadBalancer",
                              .ports = {{.name = "http", .port = 5000}}}});
       }},
      {.name = "the API fails",
       .arrange = [&] { kube_->FailWith(500); },
       .log = "Error retrieving pods running on node. Error:scripted failure"},
  };
  std::string kubeconfig = Kubeconfig();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    host().Reset();
    StartKube("127.0.0.1");
    kubeconfig = Kubeconfig();
    c.arrange();
    Result<std::string> url = GetGPUMetricsEndpointURL(host(), kubeconfig, c.node, false);
    ASSERT_TRUE(url.ok()) << url.error();
    EXPECT_EQ(*url, "");
    EXPECT_FALSE(std::filesystem::exists(host().Path(kEndpointCacheFile)));
    if (!c.log.empty()) {
      EXPECT_THAT(host().LogText(), HasSubstr(c.log));
    }
  }
}

TEST_F(KubeDiscoveryTest, ClientFailures) {
  struct Case {
    std::string name;
    std::string kubeconfig;
    std::string node;
    bool fails;       // an error, else an empty URL
    std::string log;
  } cases[] = {
      {"wrong token", Kubeconfig("    token: stolen\n"), "node-1", false,
       "Error retrieving pods running on node. Error:Unauthorized"},
      {"server certificate of another CA", Kubeconfig(std::string("    token: ") + kToken + "\n",
                                                      SharedPki().other_ca_cert),
       "node-1", false, "Error retrieving pods running on node. Error:"},
      {"exec user", Kubeconfig("    exec: {command: /bin/true}\n"), "node-1", true,
       "k8s cluster config error user"},
      {"missing kubeconfig", dir_ / "missing", "node-1", true, "unable to instantiate k8s client. error:"},
      {"empty node name", Kubeconfig(), "", true, "unable to instantiate k8s client. error:node name cannot be empty"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    host().Reset();
    Result<std::string> url = GetGPUMetricsEndpointURL(host(), c.kubeconfig, c.node, false);
    if (c.fails) {
      ASSERT_FALSE(url.ok());
      EXPECT_EQ(url.error(), "unable to instantiate k8s client");
    } else {
      ASSERT_TRUE(url.ok()) << url.error();
      EXPECT_EQ(*url, "");
    }
    EXPECT_THAT(host().LogText(), HasSubstr(c.log));
    EXPECT_THAT(host().LogText(), Not(HasSubstr(kToken)));
  }
}

// An API server that reads the request and never answers ends the lookup
// within the client's time-out, as a miss: a probe must not hang.
TEST_F(KubeDiscoveryTest, ServerThatNeverAnswersIsAMissWithinTheTimeOut) {
  kube_->HoldAnswers(std::chrono::seconds(10));
  Result<kube::ClusterConfig> config = kube::LoadKubeconfig(Kubeconfig());
  ASSERT_TRUE(config.ok()) << config.error();
  kube::K8sClient client(std::move(*config), "node-1", std::chrono::milliseconds(300));
  auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(client.GetExporterEndpoint("node-1", false), "");
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
  EXPECT_EQ(kube_->Requests().size(), 1u);
  EXPECT_THAT(host().LogText(), HasSubstr("Error retrieving pods running on node. Error:"));
  EXPECT_THAT(host().LogText(), HasSubstr("timed out"));
}

TEST_F(KubeDiscoveryTest, CachesThatMayNotBeUsedAreMisses) {
  std::string base = "http://127.0.0.1:" + std::to_string(exporter_->port());
  struct Case {
    std::string name;
    std::string content;
    mode_t mode;
    bool tls;
    std::string url;
  } cases[] = {
      {"a scheme that disagrees with TLS", R"({"url":")" + base + R"("})", 0644, true,
       "https://127.0.0.1:" + std::to_string(exporter_->port()) + "/gpumetrics"},
      {"group-writable", R"({"url":"http://10.66.6.6:80"})", 0664, false, base + "/gpumetrics"},
      {"a path in the URL", R"({"url":"http://10.66.6.6:80/x?"})", 0644, false, base + "/gpumetrics"},
      {"empty URL", R"({"url":""})", 0644, false, base + "/gpumetrics"},
      {"not JSON", "garbage", 0644, false, base + "/gpumetrics"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    host().Reset();
    host().Write(kEndpointCacheFile, c.content);
    ASSERT_EQ(::chmod(host().Path(kEndpointCacheFile).c_str(), c.mode), 0);
    size_t before = kube_->Requests().size();
    Result<std::string> url = GetGPUMetricsEndpointURL(host(), Kubeconfig(), "node-1", c.tls);
    ASSERT_TRUE(url.ok()) << url.error();
    EXPECT_EQ(*url, c.url);
    EXPECT_EQ(kube_->Requests().size(), before + 2);
    Result<UrlCache> rewritten = readFromCache(CachePath(host()));
    ASSERT_TRUE(rewritten.ok()) << rewritten.error();
    EXPECT_EQ(rewritten->URL + "/gpumetrics", c.url);
  }
}

TEST_F(KubeDiscoveryTest, ModeSelectsTheSource) {
  EnvProvider env;
  env.Host = &host();
  env.KubeConfigPath = Kubeconfig();
  env.NodeName = "node-1";
  Result<std::string> k8s = GetMetricsEndpointURL(env);
  ASSERT_TRUE(k8s.ok()) << k8s.error();
  EXPECT_EQ(*k8s, "http://127.0.0.1:" + std::to_string(exporter_->port()) + "/gpumetrics");

  host().Write("/usr/lib/systemd/system/zel-metrics-exporter.service", "");
  host().Write(kExporterConfigFile, R"({"ServerPort":5000})");
  EnvProvider host_service;
  host_service.Host = &host();
  EXPECT_EQ(*GetMetricsEndpointURL(host_service), "http://localhost:5000/gpumetrics");
  EXPECT_EQ(*GetInbandRASErrorsEndpointURL(host_service), "http://localhost:5000/inbandraserrors");
}

}  // namespace
}  // namespace vitalprobe::discovery
