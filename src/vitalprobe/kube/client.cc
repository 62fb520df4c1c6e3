/*
 * Asks the Kubernetes API server for the exporter's pod on a node and for its service, and builds
 * the exporter's base URL from the two. NewClient picks the cluster configuration; each query then
 * goes through GetBody, which adds the headers and turns a status outside 200 to 299 into an
 * error. GetExporterEndpoint chains the queries, as the pod's namespace is the one searched for
 * the service.
 */
#include "vitalprobe/kube/client.h"

#include <utility>

#include "vitalprobe/http/client.h"
#include "vitalprobe/log/log.h"

namespace vitalprobe::kube {

namespace {

// The message of a Status answer, else the status code.
std::string StatusError(long status, const std::string& body) {
  std::string message = StatusMessage(body);
  if (!message.empty()) return message;
  return "the server answered with HTTP status " + std::to_string(status);
}

}  // namespace

K8sClient::K8sClient(ClusterConfig config, std::string node_name,
                     std::chrono::milliseconds timeout)
    : config_(std::move(config)), nodeName_(std::move(node_name)), timeout_(timeout) {}

Result<K8sClient> K8sClient::NewClient(const sys::Env& host, const std::string& kubeconfig_path,
                                       const std::string& node_name) {
  // Checked before any configuration is read.
  if (node_name.empty()) return Result<K8sClient>::Failure("node name cannot be empty");
  Result<ClusterConfig> config =
      kubeconfig_path.empty() ? InClusterConfig(host) : LoadKubeconfig(kubeconfig_path);
  if (!config.ok()) {
    log::Log(log::Level::kInfo, "k8s cluster config error " + config.error());
    return Result<K8sClient>::Failure(config.error());
  }
  return K8sClient(std::move(*config), node_name);
}

Result<std::string> K8sClient::GetBody(const std::string& path_and_query) const {
  http::Request request{config_.server + path_and_query, {}, timeout_};
  request.headers.emplace_back("Accept", "application/json");
  if (!config_.bearer_token.empty()) {
    request.headers.emplace_back("Authorization", "Bearer " + config_.bearer_token);
  }
  // The null proxy pointer makes this connect directly, whatever proxies the environment names.
  Result<http::Response, http::Error> answer = http::Get(request, http::Transport{config_.tls, nullptr});
  if (!answer.ok()) return Result<std::string>::Failure(answer.error().text);
  if (answer->status < 200 || answer->status > 299) {
    return Result<std::string>::Failure(StatusError(answer->status, answer->body));
  }
  return std::move(answer->body);
}

// Three outcomes: a failure, which is logged; success without a pod, which is not; and a pod.
// Callers must test ok() before has_value().
Result<std::optional<Pod>> K8sClient::GetMetricsExporterPodOnNode(const std::string& node_name) const {
  using R = Result<std::optional<Pod>>;
  Result<std::string> body = GetBody(PodListPath(node_name));
  R pod = body.ok() ? ParseExporterPod(*body) : R::Failure(body.error());
  if (!pod.ok()) {
    log::Log(log::Level::kInfo, "Error retrieving pods running on node. Error:" + pod.error());
  }
  return pod;
}

Result<Service> K8sClient::GetMetricsExporterService(const std::string& namespace_) const {
  Result<std::string> body = GetBody(ServiceListPath(namespace_));
  Result<std::optional<Service>> service =
      body.ok() ? ParseExporterService(*body) : Result<std::optional<Service>>::Failure(body.error());
  if (!service.ok()) {
    log::Log(log::Level::kInfo, "Error retrieving services. Error:" + service.error());
    return Result<Service>::Failure(service.error());
  }
  // Unlike in the pod lookup, finding none is an error here, so a success always holds a service.
  if (!service->has_value()) return Result<Service>::Failure("metrics exporter service not found");
  return std::move(**service);
}

// A failure on the way becomes "", and only the log tells why. No matching pod gives "" without a
// log line, while a failed service query is logged in both methods.
std::string K8sClient::GetExporterEndpoint(const std::string& node_name, bool tls) const {
  Result<std::optional<Pod>> pod = GetMetricsExporterPodOnNode(node_name);
  if (!pod.ok() || !pod->has_value()) return "";
  Result<Service> service = GetMetricsExporterService((*pod)->namespace_);
  if (!service.ok()) {
    log::Log(log::Level::kInfo, "error retrieving metrics exporter service. Error:" + service.error());
    return "";
  }
  return ExporterBaseURL(**pod, *service, tls);
}

}  // namespace vitalprobe::kube
