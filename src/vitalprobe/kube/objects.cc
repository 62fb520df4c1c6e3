/*
 * Decodes pod and service lists, picks the exporter's entries, derives its base URL and builds the
 * request paths for those lists. One template handles decoding errors, and a reader per type fills
 * the fields through getters that default whatever is missing or of the wrong type. A malformed
 * list therefore fails as a whole, while an odd item merely gets empty fields. The finders return
 * pointers into the caller's vector, which must outlive them.
 */
#include "vitalprobe/kube/objects.h"

#include <arpa/inet.h>

#include <nlohmann/json.hpp>

#include "vitalprobe/http/url.h"

namespace vitalprobe::kube {

namespace {

using nlohmann::json;

std::string StringAt(const json& obj, const char* key) {
  if (!obj.is_object()) return "";
  auto it = obj.find(key);
  return it != obj.end() && it->is_string() ? it->get<std::string>() : "";
}

long long IntAt(const json& obj, const char* key) {
  if (!obj.is_object()) return 0;
  auto it = obj.find(key);
  // Only JSON integers count: 8080 is read, while "8080" in quotes and 8080.0 give 0.
  return it != obj.end() && it->is_number_integer() ? it->get<long long>() : 0;
}

const json& ObjectAt(const json& obj, const char* key) {
  // A static empty object lets the fallback be returned by reference; a local one would dangle.
  static const json kEmpty = json::object();
  if (!obj.is_object()) return kEmpty;
  auto it = obj.find(key);
  return it != obj.end() && it->is_object() ? *it : kEmpty;
}

// The "items" of a list answer; each is passed to `read`.
template <class T, class Read>
Result<std::vector<T>> ReadItems(std::string_view text, const char* kind, Read read) {
  json list;
  try {
    list = json::parse(text);
  } catch (const json::exception& e) {
    return Result<std::vector<T>>::Failure(std::string("unable to decode the ") + kind + ": " + e.what());
  }
  if (!list.is_object()) {
    return Result<std::vector<T>>::Failure(std::string("unable to decode the ") + kind + ": not an object");
  }
  std::vector<T> items;
  auto it = list.find("items");
  // An absent or null items field is a success with an empty list.
  if (it == list.end() || it->is_null()) return items;
  if (!it->is_array()) {
    return Result<std::vector<T>>::Failure(std::string("unable to decode the ") + kind + ": items is not a list");
  }
  // The order of the answer is kept, and the finders rely on it by taking the first match.
  for (const json& item : *it) items.push_back(read(item));
  return items;
}

Pod ReadPod(const json& item) {
  Pod pod;
  const json& meta = ObjectAt(item, "metadata");
  pod.name = StringAt(meta, "name");
  pod.namespace_ = StringAt(meta, "namespace");
  // This works because ObjectAt returns a reference; an object returned by value could be gone
  // before the loop's first pass.
  for (const auto& [key, value] : ObjectAt(meta, "labels").items()) {
    if (value.is_string()) pod.labels[key] = value.get<std::string>();
  }
  const json& status = ObjectAt(item, "status");
  pod.host_ip = StringAt(status, "hostIP");
  pod.pod_ip = StringAt(status, "podIP");
  return pod;
}

Service ReadService(const json& item) {
  Service service;
  const json& meta = ObjectAt(item, "metadata");
  service.name = StringAt(meta, "name");
  service.namespace_ = StringAt(meta, "namespace");
  const json& spec = ObjectAt(item, "spec");
  service.type = StringAt(spec, "type");
  auto ports = spec.find("ports");
  if (ports != spec.end() && ports->is_array()) {
    for (const json& p : *ports) {
      service.ports.push_back({StringAt(p, "name"), IntAt(p, "port"), IntAt(p, "nodePort")});
    }
  }
  return service;
}

bool IsIP(const std::string& text) {
  // 16 bytes hold the larger IPv6 form; inet_pton returns 1 only for a valid address.
  unsigned char buf[16];
  return inet_pton(AF_INET, text.c_str(), buf) == 1 || inet_pton(AF_INET6, text.c_str(), buf) == 1;
}

// Backslash before the characters that structure a field selector.
std::string EscapeSelectorValue(std::string_view value) {
  std::string out;
  for (char c : value) {
    // The backslash is escaped too, or it would be read as the start of an escape. The value a,b
    // becomes a\,b.
    if (c == '\\' || c == ',' || c == '=') out.push_back('\\');
    out.push_back(c);
  }
  return out;
}

}  // namespace

Result<std::vector<Pod>> ParsePodList(std::string_view json_text) {
  return ReadItems<Pod>(json_text, "pod list", ReadPod);
}

Result<std::vector<Service>> ParseServiceList(std::string_view json_text) {
  return ReadItems<Service>(json_text, "service list", ReadService);
}

const Pod* FindExporterPod(const std::vector<Pod>& pods) {
  for (const Pod& pod : pods) {
    // The map's default comparator cannot look up a string_view, so a std::string is built.
    auto it = pod.labels.find(std::string(kAppNameLabel));
    if (it != pod.labels.end() && it->second == kExporterAppName) return &pod;
  }
  return nullptr;
}

const Service* FindExporterService(const std::vector<Service>& services) {
  for (const Service& service : services) {
    if (service.name.find(kExporterAppName) != std::string::npos) return &service;
  }
  return nullptr;
}

std::string ExporterBaseURL(const Pod& pod, const Service& service, bool tls) {
  bool node_port = service.type == "NodePort";
  std::string host;
  if (node_port) {
    host = pod.host_ip;
  } else if (service.type == "ClusterIP") {
    host = pod.pod_ip;
  }
  // Other service types left host empty and end here, as does a pod that has no address yet.
  if (host.empty() || !IsIP(host)) return "";
  for (const ServicePort& p : service.ports) {
    if (p.name != "exporter-port" && p.name != "http") continue;
    // With port 5000 and node port 32500, a NodePort service gives 32500; a missing node port
    // reads as 0 and falls back to 5000.
    long long number = node_port && p.node_port > 0 ? p.node_port : p.port;
    return std::string(tls ? "https" : "http") + "://" +
           http::JoinHostPort(host, std::to_string(number));
  }
  return "";
}

std::string PodListPath(std::string_view node_name) {
  std::string labels = std::string(kAppNameLabel) + "=" + std::string(kExporterAppName);
  // Two layers of escaping: this one for the selector syntax, then QueryEscape for the URL, which
  // also turns "=" into %3D.
  std::string fields = "spec.nodeName=" + EscapeSelectorValue(node_name);
  return "/api/v1/pods?labelSelector=" + http::QueryEscape(labels) +
         "&fieldSelector=" + http::QueryEscape(fields);
}

std::string ServiceListPath(std::string_view namespace_) {
  // A slash in the namespace becomes %2F, so the value stays a single path segment.
  return "/api/v1/namespaces/" + http::PathEscape(namespace_) + "/services";
}

}  // namespace vitalprobe::kube
