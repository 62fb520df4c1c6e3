// query gauge-metric: every value of a metric from the exporter, or its
// average over --duration from Prometheus, against a float threshold.
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cli/bind.h"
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

// These two flags belong to this check alone and are registered only outside host-service mode.
constexpr std::string_view kDurationFlag = "duration";
constexpr std::string_view kPrometheusEndpointFlag = "prometheus-endpoint";

const EndpointStep kEndpoint = {
    discovery::kMetricsPath, "invalid address format", "unable to get metrics endpoint url",
    "unable to get metrics endpoint url", &discovery::GetMetricsEndpointURL};

const QueryStep kQuery = {"unable to query metrics endpoint", "unable to query metrics endpoint"};

struct GaugeMetricOptions : CheckOptions {
  std::string metric;
  // The default of 0 is never judged against, since the handler turns away a run without
  // --threshold.
  double threshold = 0;
  // Kept as text and handed to GaugeQuery unparsed, so a malformed duration is not caught in this
  // check.
  std::string duration;
  std::string prometheus_endpoint;
};

using Values = Result<std::vector<double>, Verdict>;

// The exporter's values, tallied as they are read.
Verdict FromExporter(const cli::Command& cmd, const GaugeMetricOptions& opts,
                     const EnvProvider& env) {
  // A failed step and a judged reading are both a Verdict here, so the handler can pass the result
  // straight to Finish.
  auto url = EndpointURL(cmd, opts, env, kEndpoint);
  if (!url.ok()) return url.error();
  auto answer = QueryExporter(*url, env, kQuery);
  if (!answer.ok()) return answer.error();
  // In parts: the body is not copied to make the line.
  LogInfo(std::vector<std::string_view>{"gauge metrics exporter endpoint response=", answer->body});
  metrics::ValueTally values = metrics::TallyGPUMetricsResponse(
      answer->body, opts.metric,
      [threshold = opts.threshold](double v) { return metrics::GaugeCrosses(v, threshold); });
  return metrics::JudgeGauge(opts.metric, values, IsDebianInstall(opts.run->host));
}

// Gives the bare values and leaves the judging to the handler, unlike FromExporter. It never calls
// EndpointURL, so --address has no effect on this path.
Values FromPrometheus(const cli::Command& cmd, const GaugeMetricOptions& opts,
                      const EnvProvider& env) {
  // The optional keeps a flag that was not given apart from one given as an empty string;
  // PrometheusEndpoint receives that difference along with the host.
  std::optional<std::string> flag;
  if (cmd.Given(kPrometheusEndpointFlag)) flag = opts.prometheus_endpoint;
  std::string endpoint = prometheus::PrometheusEndpoint(flag, opts.run->host);
  if (endpoint.empty()) {
    LogInfo("prometheus endpoint is not specified");
    return Values::Failure(metrics::Failed("prometheus endpoint is not specified"));
  }
  std::string query = prometheus::GaugeQuery(opts.metric, env.NodeName, opts.duration);
  auto result = prometheus::QueryPrometheusEndpoint(endpoint, query, env.Auth, opts.run->host);
  // The verdict has a fixed text and the error in result is not logged here. QueryFailed is not
  // involved, so the cached exporter endpoint stays in place.
  if (!result.ok()) return Values::Failure(metrics::Failed("unable to query prometheus endpoint"));
  std::vector<double> values = prometheus::ParsePromethuesResponse(*result);
  // The text form can be a few times the answer: the line is written from
  // its pieces, never joined into one message.
  std::vector<std::string_view> message = {"gauge metrics prometheus endpoint response="};
  // The views point into result->text, so result has to stay alive and unchanged until LogInfo has
  // returned.
  result->text.AppendViews(&message);
  LogInfo(message);
  return values;
}

cli::Status gaugeMetricCmdHandler(cli::Command& cmd, const std::vector<std::string>&,
                                  GaugeMetricOptions& opts) {
  auto env = InitializeProvider(opts);
  if (!env.ok()) return Finish(cmd, env.error());

  // Both flags are tested before any endpoint is looked up, so a run that lacks one ends without a
  // query. An absent threshold cannot be told from its value, as 0 is a valid one.
  if (!cmd.Given(kMetricFlag) || !cmd.Given(kThresholdFlag)) {
    return Finish(cmd, metrics::Failed("mandatory fields missing in cli query"));
  }
  // The mode is tested first because --duration is not registered in host-service mode, and the
  // short circuit keeps Given from being asked about it. Elsewhere --duration alone picks the
  // source: "-d 5m" goes to Prometheus, and --prometheus-endpoint without it is ignored.
  if (IsDebianInstall(opts.run->host) || !cmd.Given(kDurationFlag)) {
    return Finish(cmd, FromExporter(cmd, opts, *env));
  }
  Values values = FromPrometheus(cmd, opts, *env);
  if (!values.ok()) return Finish(cmd, values.error());
  // This overload takes the threshold because the values have not been compared yet; the tally
  // from the exporter already holds the outcome of each comparison.
  return Finish(cmd,
                metrics::JudgeGauge(opts.metric, *values, opts.threshold, IsDebianInstall(opts.run->host)));
}

}  // namespace

void RegisterGaugeMetricCommand(cli::Command& query, bool host_service,
                                const ConstSettingsRef& run) {
  // Shared for the same reason as in the counter check: the flags write into it after this
  // function has returned, and the handler reads it later still.
  auto opts = std::make_shared<GaugeMetricOptions>();
  opts->run = run;
  cli::Command& cmd = query.AddCommand("gauge-metric", "metric of type gauge");
  cli::FlagSet& flags = cmd.Flags();
  AddMetricFlag(flags, &opts->metric);
  flags.Float64(std::string(kThresholdFlag), 't', &opts->threshold, 0,
                "Specify threshold value for the metric");
  AddAddressFlag(flags, &opts->address);
  // The mode at registration decides which flags exist, while the handler asks for the mode again
  // from the run's host.
  if (!host_service) {
    flags.String(std::string(kDurationFlag), 'd', &opts->duration, "",
                 "Specify duration of query. Ex: 5s, 5m, etc.");
    flags.String(std::string(kPrometheusEndpointFlag), '\0', &opts->prometheus_endpoint, "",
                 "Specify prometheus endpoint URL (If duration is specified) - Optional");
    AddExporterAuthFlags(flags, &opts->auth);
    AddPrometheusAuthFlags(flags, &opts->auth);
  }
  cmd.SetHandler(cli::Bind(opts, gaugeMetricCmdHandler));
}

}  // namespace vitalprobe::cmd
