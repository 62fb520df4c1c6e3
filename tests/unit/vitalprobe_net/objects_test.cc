#include "vitalprobe/kube/objects.h"

#include <gtest/gtest.h>

namespace vitalprobe::kube {
namespace {

Pod ExporterPod() {
  Pod pod;
  pod.name = "exporter-abc";
  pod.namespace_ = "gpu";
  pod.labels = {{"app.kubernetes.io/name", "metrics-exporter"}};
  pod.host_ip = "192.168.1.10";
  pod.pod_ip = "10.244.0.7";
  return pod;
}

TEST(ServiceRulesTest, HostAndPort) {
  struct Case {
    std::string name;
    std::string type;
    std::vector<ServicePort> ports;
    bool tls;
    std::string url;
  } cases[] = {
      {"NodePort uses the node port and the host IP", "NodePort", {{"http", 5000, 30500}}, false,
       "http://192.168.1.10:30500"},
      {"NodePort without a node port uses the port", "NodePort", {{"http", 5000, 0}}, false,
       "http://192.168.1.10:5000"},
      {"ClusterIP uses the port and the pod IP", "ClusterIP", {{"http", 5000, 30500}}, false,
       "http://10.244.0.7:5000"},
      {"LoadBalancer gives nothing", "LoadBalancer", {{"http", 5000, 30500}}, false, ""},
      {"empty type gives nothing", "", {{"http", 5000, 0}}, false, ""},
      {"the http entry after another", "ClusterIP", {{"metrics", 9000, 0}, {"http", 5000, 0}}, false,
       "http://10.244.0.7:5000"},
      {"the first of http and exporter-port", "ClusterIP",
       {{"http", 5000, 0}, {"exporter-port", 6000, 0}}, false, "http://10.244.0.7:5000"},
      {"exporter-port", "ClusterIP", {{"exporter-port", 6000, 0}}, false, "http://10.244.0.7:6000"},
      {"no matching port", "ClusterIP", {{"metrics", 9000, 0}, {"HTTP", 5000, 0}}, false, ""},
      {"no ports", "ClusterIP", {}, false, ""},
      {"TLS flag selects https", "ClusterIP", {{"http", 5000, 0}}, true, "https://10.244.0.7:5000"},
  };
  for (const Case& c : cases) {
    Service service{"metrics-exporter", "gpu", c.type, c.ports};
    EXPECT_EQ(ExporterBaseURL(ExporterPod(), service, c.tls), c.url) << c.name;
  }
}

TEST(ServiceRulesTest, HostAddresses) {
  Service service{"metrics-exporter", "gpu", "ClusterIP", {{"http", 5000, 0}}};
  Pod pod = ExporterPod();
  pod.pod_ip = "fd00::7";
  EXPECT_EQ(ExporterBaseURL(pod, service, false), "http://[fd00::7]:5000");
  pod.pod_ip = "";  // not scheduled yet
  EXPECT_EQ(ExporterBaseURL(pod, service, false), "");
  pod.pod_ip = "10.0.0.1/evil?";
  EXPECT_EQ(ExporterBaseURL(pod, service, false), "");
}

TEST(ObjectListTest, PodsAndServicesFromTheApiForm) {
  auto pods = ParsePodList(R"({"kind":"PodList","apiVersion":"v1","metadata":{},"items":[
    {"metadata":{"name":"other","namespace":"a","labels":{"app.kubernetes.io/name":"metrics-exporter-x"}},
     "status":{"hostIP":"1.1.1.1","podIP":"2.2.2.2"}},
    {"metadata":{"name":"exp","namespace":"b","labels":{"app.kubernetes.io/name":"metrics-exporter","n":1}},
     "spec":{"nodeName":"node-1"},"status":{"hostIP":"3.3.3.3","podIP":"4.4.4.4"}}]})");
  ASSERT_TRUE(pods.ok()) << pods.error();
  ASSERT_EQ(pods->size(), 2u);
  const Pod* pod = FindExporterPod(*pods);
  ASSERT_NE(pod, nullptr);
  EXPECT_EQ(pod->name, "exp");
  EXPECT_EQ(pod->namespace_, "b");
  EXPECT_EQ(pod->host_ip, "3.3.3.3");
  EXPECT_EQ(pod->pod_ip, "4.4.4.4");

  auto services = ParseServiceList(R"({"kind":"ServiceList","items":[
    {"metadata":{"name":"kube-dns"},"spec":{"type":"ClusterIP","ports":[{"name":"dns","port":53}]}},
    {"metadata":{"name":"gpu-metrics-exporter-svc"},"spec":{"type":"NodePort",
     "ports":[{"name":"http","port":5000,"targetPort":5000,"nodePort":30500}]}}]})");
  ASSERT_TRUE(services.ok()) << services.error();
  const Service* service = FindExporterService(*services);
  ASSERT_NE(service, nullptr);
  EXPECT_EQ(service->name, "gpu-metrics-exporter-svc");
  EXPECT_EQ(service->type, "NodePort");
  ASSERT_EQ(service->ports.size(), 1u);
  EXPECT_EQ(service->ports[0].node_port, 30500);

  EXPECT_EQ(FindExporterService(*ParseServiceList(R"({"items":[]})")), nullptr);
  EXPECT_EQ(ParsePodList(R"({"items":null})")->size(), 0u);
  EXPECT_FALSE(ParsePodList("<html>").ok());
  EXPECT_FALSE(ParsePodList(R"({"items":{}})").ok());
}

TEST(ObjectListTest, ApiPaths) {
  EXPECT_EQ(PodListPath("node-1"),
            "/api/v1/pods?labelSelector=app.kubernetes.io%2Fname%3Dmetrics-exporter"
            "&fieldSelector=spec.nodeName%3Dnode-1");
  // A node name cannot add requirements to the field selector.
  EXPECT_EQ(PodListPath("n,metadata.namespace=x"),
            "/api/v1/pods?labelSelector=app.kubernetes.io%2Fname%3Dmetrics-exporter"
            "&fieldSelector=spec.nodeName%3Dn%5C%2Cmetadata.namespace%5C%3Dx");
  EXPECT_EQ(ServiceListPath("gpu-operator"), "/api/v1/namespaces/gpu-operator/services");
  EXPECT_EQ(ServiceListPath("../x"), "/api/v1/namespaces/..%2Fx/services");
}

}  // namespace
}  // namespace vitalprobe::kube
