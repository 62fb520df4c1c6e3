/*
 * Finds the exporter's base URL in the cache file or, failing that, through the Kubernetes API,
 * and appends the path of the wanted endpoint. Both public functions run Discover and differ only
 * in their Texts. The cache holds the base without a path, so an entry stored for one endpoint
 * also serves the other.
 */
#include "vitalprobe/discovery/kubernetes.h"

#include "vitalprobe/discovery/cache.h"
#include "vitalprobe/discovery/paths.h"
#include "vitalprobe/kube/client.h"
#include "vitalprobe/log/log.h"

namespace vitalprobe::discovery {

namespace {

// What differs between the two endpoints. The views own no text, so they must refer to constants,
// as the two tables below do.
struct Texts {
  std::string_view path;
  std::string_view hit;   // followed by the endpoint URL
  std::string_view miss;
};

constexpr Texts kMetrics{kMetricsPath, "returning cached metrics endpoint URL: ",
                         "cache not found or stale. Querying K8s API server for metrics endpoint URL"};
constexpr Texts kInband{kInbandRASErrorsPath, "returning cached inband RAS errors URL: ",
                        "cache not found or stale for inband-ras errors url. querying k8s api server."};

// The cached base URL, when the cache holds one that may be used.
std::string CachedBase(const std::string& cache_path, bool tls) {
  // A failed read, an empty URL and a refused URL all end as "", so Discover handles each of them
  // as the same miss.
  Result<UrlCache> cache = readFromCache(cache_path);
  if (!cache.ok() || cache->URL.empty()) return "";
  if (Result<void> usable = CheckCachedURL(cache->URL, tls); !usable.ok()) {
    log::Log(log::Level::kInfo, "ignoring cached endpoint URL. error:" + usable.error());
    return "";
  }
  return cache->URL;
}

Result<std::string> Discover(const sys::Env& host, const std::string& kubeconfig_path,
                             const std::string& node_name, bool tls, const Texts& texts) {
  std::string cache_path = CachePath(host);
  if (std::string base = CachedBase(cache_path, tls); !base.empty()) {
    std::string url = base + std::string(texts.path);
    log::Log(log::Level::kInfo, std::string(texts.hit) + url);
    return url;
  }
  log::Log(log::Level::kInfo, std::string(texts.miss));

  Result<kube::K8sClient> client = kube::K8sClient::NewClient(host, kubeconfig_path, node_name);
  if (!client.ok()) {
    log::Log(log::Level::kInfo, "unable to instantiate k8s client. error:" + client.error());
    // The caller gets this fixed text; the detailed reason goes only to the log.
    return Result<std::string>::Failure("unable to instantiate k8s client");
  }
  std::string base = client->GetExporterEndpoint(node_name, tls);
  // Finding nothing is not an error. Returning before the write keeps an empty base out of the
  // cache, so the next call asks the API again.
  if (base.empty()) return std::string();
  (void)writeToCache(cache_path, host.Now(), base);  // a failure is only logged
  return base + std::string(texts.path);
}

}  // namespace

Result<std::string> GetGPUMetricsEndpointURL(const sys::Env& host,
                                             const std::string& kubeconfig_path,
                                             const std::string& node_name, bool tls) {
  return Discover(host, kubeconfig_path, node_name, tls, kMetrics);
}

Result<std::string> GetGPUInbandRASErrorsURL(const sys::Env& host,
                                             const std::string& kubeconfig_path,
                                             const std::string& node_name, bool tls) {
  return Discover(host, kubeconfig_path, node_name, tls, kInband);
}

}  // namespace vitalprobe::discovery
