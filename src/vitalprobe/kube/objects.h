// The few fields of Kubernetes pods and services that discovery reads, read
// from the API's JSON lists as they stream (only the item being read and the
// one found are held), and the host and port rules of the exporter's service.
#pragma once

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
  std::optional<std::string> app_name;  // the application-name label, when text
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
  // The first port named "exporter-port" or "http", the only one used.
  std::vector<ServicePort> ports;
};

// Of a PodList answer, the first pod whose application-name label is exactly
// "metrics-exporter"; none when no pod is.
Result<std::optional<Pod>> ParseExporterPod(std::string_view json);
// Of a ServiceList answer, the first service whose name contains
// "metrics-exporter"; none when no service does.
Result<std::optional<Service>> ParseExporterService(std::string_view json);

// The "message" of a Status answer (an object); "" when there is none.
std::string StatusMessage(std::string_view json);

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
