// query gauge-metric: every value of a metric from the exporter, or its
// average over --duration from Prometheus, against a float threshold.
#include <optional>
#include <string>
#include <vector>

#include "vitalprobe/cmd/check.h"
#include "vitalprobe/cmd/commands.h"
#include "vitalprobe/cmd/flags.h"
#include "vitalprobe/discovery/discovery.h"
#include "vitalprobe/discovery/paths.h"
#include "vitalprobe/metrics/gpu_metrics.h"
#include "vitalprobe/mode.h"
#include "vitalprobe/prometheus/promql.h"
#include "vitalprobe/prometheus/query.h"

namespace vitalprobe::cmd {
namespace {

constexpr std::string_view kDurationFlag = "duration";
constexpr std::string_view kPrometheusEndpointFlag = "prometheus-endpoint";

const EndpointStep kEndpoint = {
    discovery::kMetricsPath, "invalid address format", "unable to get metrics endpoint url",
    "unable to get metrics endpoint url", &discovery::GetMetricsEndpointURL};

const QueryStep kQuery = {"unable to query metrics endpoint", "unable to query metrics endpoint"};

using Values = Result<std::vector<double>, Verdict>;

// The exporter's values, tallied as they are read.
Verdict FromExporter(const cli::Command& cmd, const EnvProvider& env, const std::string& metric,
                     double threshold) {
  auto url = EndpointURL(cmd, env, kEndpoint);
  if (!url.ok()) return url.error();
  auto answer = QueryExporter(*url, env.Auth, kQuery);
  if (!answer.ok()) return answer.error();
  LogInfo("gauge metrics exporter endpoint response=" + answer->body);
  metrics::ValueTally values = metrics::TallyGPUMetricsResponse(
      answer->body, metric, [=](double v) { return metrics::GaugeCrosses(v, threshold); });
  return metrics::JudgeGauge(metric, values, IsDebianInstall());
}

Values FromPrometheus(const cli::Command& cmd, const EnvProvider& env, const std::string& metric) {
  std::optional<std::string> flag;
  if (cmd.Given(kPrometheusEndpointFlag)) flag = StringFlag(cmd, kPrometheusEndpointFlag);
  std::string endpoint = prometheus::PrometheusEndpoint(flag);
  if (endpoint.empty()) {
    LogInfo("prometheus endpoint is not specified");
    return Values::Failure(metrics::Failed("prometheus endpoint is not specified"));
  }
  std::string query =
      prometheus::GaugeQuery(metric, env.NodeName, StringFlag(cmd, kDurationFlag));
  auto result = prometheus::QueryPrometheusEndpoint(endpoint, query, env.Auth);
  if (!result.ok()) return Values::Failure(metrics::Failed("unable to query prometheus endpoint"));
  LogInfo("gauge metrics prometheus endpoint response=" + result->String());
  return prometheus::ParsePromethuesResponse(*result);
}

cli::Status gaugeMetricCmdHandler(cli::Command& cmd, const std::vector<std::string>&) {
  auto env = InitializeProvider(cmd);
  if (!env.ok()) return Finish(cmd, env.error());

  if (!cmd.Given(kMetricFlag) || !cmd.Given(kThresholdFlag)) {
    return Finish(cmd, metrics::Failed("mandatory fields missing in cli query"));
  }
  std::string metric = StringFlag(cmd, kMetricFlag);
  double threshold = Float64Flag(cmd, kThresholdFlag);

  if (IsDebianInstall() || !cmd.Given(kDurationFlag)) {
    return Finish(cmd, FromExporter(cmd, *env, metric, threshold));
  }
  Values values = FromPrometheus(cmd, *env, metric);
  if (!values.ok()) return Finish(cmd, values.error());
  return Finish(cmd, metrics::JudgeGauge(metric, *values, threshold, IsDebianInstall()));
}

}  // namespace

void RegisterGaugeMetricCommand(cli::Command& query, bool host_service) {
  cli::Command& cmd = query.AddCommand("gauge-metric", "metric of type gauge");
  cli::FlagSet& flags = cmd.Flags();
  AddMetricFlag(flags);
  flags.Float64(std::string(kThresholdFlag), 't', nullptr, 0,
                "Specify threshold value for the metric");
  AddAddressFlag(flags);
  if (!host_service) {
    flags.String(std::string(kDurationFlag), 'd', nullptr, "",
                 "Specify duration of query. Ex: 5s, 5m, etc.");
    flags.String(std::string(kPrometheusEndpointFlag), '\0', nullptr, "",
                 "Specify prometheus endpoint URL (If duration is specified) - Optional");
    AddExporterAuthFlags(flags);
    AddPrometheusAuthFlags(flags);
  }
  cmd.SetHandler(gaugeMetricCmdHandler);
}

}  // namespace vitalprobe::cmd
