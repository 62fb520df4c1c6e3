// A TLS peer must hold a certificate for the host of the URL: one from the
// trusted CA that names only another host fails the exporter query, the
// Prometheus query and the Kubernetes API request alike, where the same CA's
// certificate for 127.0.0.1 passes. Each run is in a private namespace, as
// the checks read and write the endpoint cache in /tmp.
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "fakes/exporter/fake_exporter.h"
#include "fakes/exporter/pki.h"
#include "fakes/kube/fake_kube.h"
#include "fakes/temp_dir.h"
#include "vitalprobe_fixture.h"

namespace e2e {
namespace {

constexpr char kCache[] = "/tmp/exporter_endpoint_cache.txt";
constexpr char kOneGpu[] = R"({"Response":[{"Stats":{"PackagePower":300}}]})";
constexpr char kOneSample[] = R"({"status":"success","data":{"resultType":"vector","result":[
  {"metric":{"hostname":"node-1"},"value":[1700000000.5,"70.5"]}]}})";
const std::vector<std::string> kCounter = {"query", "counter-metric", "-m", "GPU_PACKAGE_POWER",
                                           "-t", "400"};

// One set of certificates per test binary.
const fake::Pki& TestPki() {
  static fake::TempDir dir;
  static const fake::Pki pki = [] {
    fake::Pki made;
    std::string error;
    if (!fake::Pki::Make(dir.path(), &made, &error)) throw std::runtime_error(error);
    return made;
  }();
  return pki;
}

struct ServerCert {
  const char* what;
  bool names_the_host;
};

const ServerCert kCerts[] = {
    {"certificate for 127.0.0.1", true},
    {"certificate for another host only", false},
};

class TlsHostName : public IsolatedTest {
 protected:
  static fake::TlsFiles ServerTls(const ServerCert& c) {
    const fake::Pki& pki = TestPki();
    return c.names_the_host ? fake::TlsFiles{pki.server_cert, pki.server_key}
                            : fake::TlsFiles{pki.other_host_cert, pki.other_host_key};
  }

  // The CA's certificate copied into the test's folder, which the namespace
  // shows (it hides the temporary folder the certificates were made in).
  std::string CaFile() {
    fs::path file = dir_ / "ca" / "ca.crt";
    if (!fs::exists(file)) {
      fs::create_directories(file.parent_path());
      fs::copy_file(TestPki().ca_cert, file);
    }
    return file.string();
  }
  std::string CaFolder() { return fs::path(CaFile()).parent_path().string(); }

  std::string WriteFile(const std::string& name, const std::string& text) {
    fs::path file = dir_ / name;
    std::ofstream(file, std::ios::binary) << text;
    return file.string();
  }

  void RemoveCache() { fs::remove(root_ / "tmp" / fs::path(kCache).filename()); }

  // A peer that answers GET `path` with `body`; null after a failure.
  static std::unique_ptr<fake::FakeExporter> StartPeer(fake::ExporterOptions options,
                                                       const std::string& path,
                                                       const std::string& body) {
    std::string error;
    std::unique_ptr<fake::FakeExporter> peer = fake::FakeExporter::Start(std::move(options), &error);
    if (!peer) {
      ADD_FAILURE() << error;
      return peer;
    }
    peer->Script(path, {.body = body});
    return peer;
  }

  static std::vector<std::string> With(std::vector<std::string> args,
                                       const std::vector<std::string>& more) {
    args.insert(args.end(), more.begin(), more.end());
    return args;
  }

  // With a certificate for 127.0.0.1 the check passes (it prints nothing in
  // Kubernetes mode) after asking the peer; else it fails with `failure`
  // before the peer gets any request.
  static void ExpectPassesOnlyForTheHost(const fake::RunResult& r, const ServerCert& c,
                                         const std::string& failure, size_t requests) {
    if (c.names_the_host) {
      EXPECT_RUN(r, 0, "");
      EXPECT_GT(requests, 0u);
    } else {
      EXPECT_RUN(r, 2, failure);
      EXPECT_EQ(requests, 0u);
    }
  }
};

// The URL comes from the endpoint cache, https as --exporter-root-ca asks.
TEST_F(TlsHostName, ExporterQuery) {
  for (const ServerCert& c : kCerts) {
    SCOPED_TRACE(c.what);
    auto exporter = StartPeer({.tls = ServerTls(c)}, "/gpumetrics", kOneGpu);
    ASSERT_TRUE(exporter);
    WriteFixed(kCache, R"({"timestamp":"2020-01-02T03:04:05.5Z","url":")" + exporter->BaseURL() +
                           "\"}");
    ASSERT_EQ(exporter->BaseURL().rfind("https://127.0.0.1:", 0), 0u) << exporter->BaseURL();
    fake::RunResult r = RunIsolated(With(kCounter, {"--exporter-root-ca", CaFolder()}));
    ExpectPassesOnlyForTheHost(r, c, "unable to query metrics endpoint",
                               exporter->Requests().size());
    EXPECT_EQ(FixedExists(kCache), c.names_the_host);
  }
}

TEST_F(TlsHostName, PrometheusQuery) {
  for (const ServerCert& c : kCerts) {
    SCOPED_TRACE(c.what);
    auto prometheus = StartPeer({.tls = ServerTls(c)}, "/api/v1/query", kOneSample);
    ASSERT_TRUE(prometheus);
    fake::RunResult r = RunIsolated(
        {"query", "gauge-metric", "-m", "GPU_EDGE_TEMPERATURE", "-t", "80", "-d", "5m",
         "--prometheus-endpoint", prometheus->BaseURL(), "--prometheus-root-ca", CaFile()});
    ExpectPassesOnlyForTheHost(r, c, "unable to query prometheus endpoint",
                               prometheus->Requests().size());
  }
}

// Discovery through a kubeconfig whose cluster trusts the CA; the exporter
// it finds is plain.
TEST_F(TlsHostName, KubernetesApiRequest) {
  auto exporter = StartPeer({}, "/gpumetrics", kOneGpu);
  ASSERT_TRUE(exporter);
  for (const ServerCert& c : kCerts) {
    SCOPED_TRACE(c.what);
    std::string error;
    auto kube = fake::FakeKube::Start({.tls = ServerTls(c)}, &error);
    ASSERT_TRUE(kube) << error;
    kube->SetPods({{.name = "exporter-1", .namespace_ = "gpu",
                    .labels = {{"app.kubernetes.io/name", "metrics-exporter"}},
                    .node_name = "node-1", .host_ip = "127.0.0.1", .pod_ip = "127.0.0.1"}});
    kube->SetServices({{.name = "gpu-metrics-exporter", .namespace_ = "gpu",
                        .ports = {{.name = "http", .port = exporter->port()}}}});
    std::string kubeconfig = WriteFile(
        "kubeconfig", "apiVersion: v1\ncurrent-context: test\n"
                      "contexts:\n- name: test\n  context: {cluster: fake, user: probe}\n"
                      "clusters:\n- name: fake\n  cluster:\n    server: " +
                          kube->BaseURL() + "\n    certificate-authority: " + CaFile() +
                          "\nusers:\n- name: probe\n  user: {}\n");
    std::string config = WriteFile("config.json", R"({"KubeConfigPath":")" + kubeconfig + "\"}");
    RemoveCache();
    fake::RunResult r = RunIsolated(With(kCounter, {"--config", config}));
    ExpectPassesOnlyForTheHost(r, c, "unable to get metrics endpoint url",
                               kube->Requests().size());
  }
}

}  // namespace
}  // namespace e2e
