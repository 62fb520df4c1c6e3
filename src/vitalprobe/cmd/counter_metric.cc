// query counter-metric: every value of a metric, with its fraction dropped,
// against an integer threshold.
#include <string>
#include <vector>

#include "vitalprobe/cmd/check.h"
#include "vitalprobe/cmd/commands.h"
#include "vitalprobe/cmd/flags.h"
#include "vitalprobe/discovery/discovery.h"
#include "vitalprobe/discovery/paths.h"
#include "vitalprobe/metrics/gpu_metrics.h"
#include "vitalprobe/mode.h"

namespace vitalprobe::cmd {
namespace {

const EndpointStep kEndpoint = {
    discovery::kMetricsPath, "invalid input address format",
    "unable to get metrics endpoint url", "unable to get metrics endpoint url",
    &discovery::GetMetricsEndpointURL};

const QueryStep kQuery = {"unable to query metrics endpoint", "unable to query metrics endpoint"};

cli::Status counterMetricCmdHandler(cli::Command& cmd, const std::vector<std::string>&) {
  auto env = InitializeProvider(cmd);
  if (!env.ok()) return Finish(cmd, env.error());

  auto url = EndpointURL(cmd, *env, kEndpoint);
  if (!url.ok()) return Finish(cmd, url.error());
  LogInfo("metrics endpoint url=" + *url);

  if (!cmd.Given(kMetricFlag)) {
    return Finish(cmd, metrics::Failed("mandatory field metric missing in cli query"));
  }
  std::string metric = StringFlag(cmd, kMetricFlag);
  int64_t threshold = Int64Flag(cmd, kThresholdFlag);

  auto answer = QueryExporter(*url, env->Auth, kQuery);
  if (!answer.ok()) return Finish(cmd, answer.error());
  LogInfo("counter metrics response=" + answer->body);

  metrics::ValueTally values = metrics::TallyGPUMetricsResponse(
      answer->body, metric, [=](double v) { return metrics::CounterCrosses(v, threshold); });
  return Finish(cmd, metrics::JudgeCounter(metric, values, IsDebianInstall()));
}

}  // namespace

void RegisterCounterMetricCommand(cli::Command& query, bool host_service) {
  cli::Command& cmd = query.AddCommand("counter-metric", "metric of type counter");
  cli::FlagSet& flags = cmd.Flags();
  AddMetricFlag(flags);
  flags.Int64(std::string(kThresholdFlag), 't', nullptr, 0,
              "Specify threshold value for the metric");
  AddAddressFlag(flags);
  if (!host_service) AddExporterAuthFlags(flags);
  cmd.SetHandler(counterMetricCmdHandler);
}

}  // namespace vitalprobe::cmd
