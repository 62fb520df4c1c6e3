#include "vitalprobe/kube/objects.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

namespace vitalprobe::kube {
namespace {

Pod ExporterPod() {
  Pod pod;
  pod.name = "exporter-abc";
  pod.namespace_ = "gpu";
  pod.app_name = "metrics-exporter";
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
  auto pod = ParseExporterPod(R"({"kind":"PodList","apiVersion":"v1","metadata":{},"items":[
    {"metadata":{"name":"other","namespace":"a","labels":{"app.kubernetes.io/name":"metrics-exporter-x"}},
     "status":{"hostIP":"1.1.1.1","podIP":"2.2.2.2"}},
    {"metadata":{"name":"exp","namespace":"b","labels":{"app.kubernetes.io/name":"metrics-exporter","n":1}},
     "spec":{"nodeName":"node-1"},"status":{"hostIP":"3.3.3.3","podIP":"4.4.4.4"}},
    {"metadata":{"name":"later","labels":{"app.kubernetes.io/name":"metrics-exporter"}}}]})");
  ASSERT_TRUE(pod.ok()) << pod.error();
  ASSERT_TRUE(pod->has_value());
  EXPECT_EQ((*pod)->name, "exp");
  EXPECT_EQ((*pod)->namespace_, "b");
  EXPECT_EQ((*pod)->host_ip, "3.3.3.3");
  EXPECT_EQ((*pod)->pod_ip, "4.4.4.4");

  auto service = ParseExporterService(R"({"kind":"ServiceList","items":[
    {"metadata":{"name":"kube-dns"},"spec":{"type":"ClusterIP","ports":[{"name":"dns","port":53}]}},
    {"metadata":{"name":"gpu-metrics-exporter-svc"},"spec":{"type":"NodePort",
     "ports":[{"name":"metrics","port":9},{"name":"http","port":5000,"targetPort":5000,"nodePort":30500},
              {"name":"exporter-port","port":5001}]}}]})");
  ASSERT_TRUE(service.ok()) << service.error();
  ASSERT_TRUE(service->has_value());
  EXPECT_EQ((*service)->name, "gpu-metrics-exporter-svc");
  EXPECT_EQ((*service)->type, "NodePort");
  ASSERT_EQ((*service)->ports.size(), 1u);
  EXPECT_EQ((*service)->ports[0].port, 5000);
  EXPECT_EQ((*service)->ports[0].node_port, 30500);

  EXPECT_FALSE(ParseExporterService(R"({"items":[]})")->has_value());
  EXPECT_FALSE(ParseExporterPod(R"({"items":null})")->has_value());
  EXPECT_FALSE(ParseExporterPod(R"({"kind":"PodList"})")->has_value());
  EXPECT_FALSE(ParseExporterPod("null").ok());
  EXPECT_FALSE(ParseExporterPod(R"({"items":{}})").ok());
  EXPECT_FALSE(ParseExporterPod(R"({"items":"x"})").ok());
}

// Fields as a document tree holds them: keys matched exactly, the last of a
// repeated key, a value of another kind taken as absent.
TEST(ObjectListTest, FieldsAsTheTreeHoldsThem) {
  struct Case {
    const char* name;
    const char* items;
    const char* want;  // name/namespace/hostIP/podIP of the pod found, "" for none
  } pods[] = {
      {"a repeated label keeps its last value",
       R"([{"metadata":{"name":"p","labels":{"app.kubernetes.io/name":"metrics-exporter","app.kubernetes.io/name":"x"}}},
           {"metadata":{"name":"q","labels":{"app.kubernetes.io/name":"x","app.kubernetes.io/name":"metrics-exporter"}}}])",
       "q///"},
      {"a label that is no text is absent",
       R"([{"metadata":{"name":"p","labels":{"app.kubernetes.io/name":["metrics-exporter"]}}}])", ""},
      {"keys in other letter case are other keys",
       R"([{"Metadata":{"name":"p","labels":{"app.kubernetes.io/name":"metrics-exporter"}}},
           {"metadata":{"Labels":{"app.kubernetes.io/name":"metrics-exporter"}}}])", ""},
      {"a repeated record keeps only its last form",
       R"([{"metadata":{"name":"p","labels":{"app.kubernetes.io/name":"metrics-exporter"}},
            "metadata":{"name":"p2","namespace":"n"},
            "status":{"hostIP":"1.1.1.1"},"status":{"podIP":"2.2.2.2"}},
           {"metadata":{"name":"p3","labels":{"app.kubernetes.io/name":"metrics-exporter"}},
            "status":{"hostIP":"1.1.1.1"},"status":{"podIP":"2.2.2.2"},
            "metadata":{"name":"p4","labels":{"app.kubernetes.io/name":"metrics-exporter"},"name":5}}])",
       "//" "/2.2.2.2"},
      {"fields of other kinds are empty, items that are no objects empty pods",
       R"([1,"x",null,[],{"metadata":{"name":{},"namespace":7,"labels":{"app.kubernetes.io/name":"metrics-exporter"}},
           "status":{"hostIP":true,"podIP":"9.9.9.9"}}])", "///9.9.9.9"},
  };
  for (const Case& c : pods) {
    auto pod = ParseExporterPod(std::string(R"({"items":[{}],"items":)") + c.items + "}");
    ASSERT_TRUE(pod.ok()) << c.name << ": " << pod.error();
    std::string got = pod->has_value() ? (*pod)->name + "/" + (*pod)->namespace_ + "/" +
                                             (*pod)->host_ip + "/" + (*pod)->pod_ip
                                       : "";
    EXPECT_EQ(got, c.want) << c.name;
  }

  auto service = ParseExporterService(R"({"items":[
      {"metadata":{"name":"metrics-exporter"},"spec":{"type":"NodePort","ports":[{"name":"http","port":1}],
       "ports":[{"name":"http","name":"metrics","port":2},{"name":"exporter-port","port":5.0,"nodePort":-3},
                {"name":"http","port":18446744073709551615}],"type":["x"]}}]})");
  ASSERT_TRUE(service.ok()) << service.error();
  ASSERT_TRUE(service->has_value());
  EXPECT_EQ((*service)->type, "");
  ASSERT_EQ((*service)->ports.size(), 1u);
  EXPECT_EQ((*service)->ports[0].name, "exporter-port");
  EXPECT_EQ((*service)->ports[0].port, 0);
  EXPECT_EQ((*service)->ports[0].node_port, -3);
}

// A text that is not JSON fails with the library parser's own words, as the
// log line of a failed listing has always shown them; a NUL or nesting past
// the reader's limit makes the text invalid too.
TEST(ObjectListTest, BrokenAnswersFailWithTheParsersText) {
  using namespace std::string_literals;
  for (const std::string& body : {"<html>"s, ""s, R"({"items":[1,)"s, R"({"items":[]} x)"s,
                                  R"({"items":[{"metadata":{"name":1e400}}]})"s,
                                  "{\"items\":[{\"metadata\":{\"name\":\"\xff\"}}]}"s,
                                  R"({"items":[{"metadata":{"name":"\ud800"}}]})"s}) {
    std::string what;
    try {
      if (nlohmann::json::parse(body).is_discarded()) what = "discarded";
    } catch (const nlohmann::json::exception& e) {
      what = e.what();
    }
    ASSERT_FALSE(what.empty()) << body;
    auto pod = ParseExporterPod(body);
    ASSERT_FALSE(pod.ok()) << body;
    EXPECT_EQ(pod.error(), "unable to decode the pod list: " + what);
    auto service = ParseExporterService(body);
    ASSERT_FALSE(service.ok()) << body;
    EXPECT_EQ(service.error(), "unable to decode the service list: " + what);
  }
  for (const std::string& body :
       {R"({"items":[]})"s + "\0"s, "{\"items\":[\0]}"s,
        R"({"items":[],"x":)"s + std::string(10000, '[') + std::string(10000, ']') + "}",
        R"({"items":[],"x":)"s + std::string(1000000, '[')}) {
    EXPECT_FALSE(ParseExporterPod(body).ok()) << body.substr(0, 40);
  }
  EXPECT_TRUE(ParseExporterPod(R"({"items":[],"x":)"s + std::string(9999, '[') +
                               std::string(9999, ']') + "}").ok());
  // A value under a key that names no field is only checked, a number of any
  // size included.
  EXPECT_TRUE(ParseExporterPod(R"({"items":[],"n":1e400})").ok());
}

TEST(ObjectListTest, StatusMessage) {
  EXPECT_EQ(StatusMessage(R"({"kind":"Status","message":"pods is forbidden","code":403})"),
            "pods is forbidden");
  EXPECT_EQ(StatusMessage(R"({"message":"a","message":"b"})"), "b");
  for (const char* body : {R"({"message":5})", R"(["message"])", "<html>", R"({"Message":"x"})"}) {
    EXPECT_EQ(StatusMessage(body), "") << body;
  }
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
