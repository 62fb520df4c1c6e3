// The few fields of Kubernetes pods and services that discovery reads, read
// from the API's JSON lists, and the host and port rules of the exporter's
// service.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vitalprobe/result.h"

namespace vitalprobe::kube {

inline constexpr std::string_view kAppNameLabel = "app.kubernetes.io/name";
inline constexpr std::string_view kExporterAppName = "metrics-exporter";

struct Pod {
  std::string name;
  std::string namespace_;
  std::map<std::string, std::string> labels;
  std::string host_ip;  // status.hostIP
  std::string pod_ip;   // status.podIP
};

struct ServicePort {
  std::string name;
  long long port = 0;
  long long node_port = 0;
};

struct Service {
  std::string name;
  std::string namespace_;
  std::string type;  // "ClusterIP", "NodePort", ...
  std::vector<ServicePort> ports;
};

// The items of a PodList or ServiceList answer.
Result<std::vector<Pod>> ParsePodList(std::string_view json);
Result<std::vector<Service>> ParseServiceList(std::string_view json);

// The first pod whose application-name label is exactly "metrics-exporter".
const Pod* FindExporterPod(const std::vector<Pod>& pods);
// The first service whose name contains "metrics-exporter".
const Service* FindExporterService(const std::vector<Service>& services);

// scheme://host:port of the exporter: the pod's host IP for a NodePort
// service (at the node port when above 0, else the port), its own IP for a
// ClusterIP service (at the port), of the first port named "exporter-port"
// or "http". Empty when the type is another or no port fits. IPv6 hosts are
// bracketed.
std::string ExporterBaseURL(const Pod& pod, const Service& service, bool tls);

// API paths with their query: pods of all namespaces labelled with the
// exporter's name on the node (the node name escaped for the field
// selector), and the services of a namespace.
std::string PodListPath(std::string_view node_name);
std::string ServiceListPath(std::string_view namespace_);

}  // namespace vitalprobe::kube
