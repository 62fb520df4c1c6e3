// query counter-metric: every value of a metric, with its fraction dropped,
// against an integer threshold.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "cli/bind.h"
#include "vitalprobe/cmd/check.h"
#include "vitalprobe/cmd/commands.h"
#include "vitalprobe/cmd/flags.h"
#include "vitalprobe/discovery/discovery.h"
#include "vitalprobe/discovery/paths.h"
#include "vitalprobe/metrics/gpu_metrics.h"
#include "vitalprobe/mode.h"

namespace vitalprobe::cmd {
namespace {

// The initializers are positional: path, bad_address, discovery_log, discovery_print, discover.
// Two swapped texts would still compile and print the wrong message.
const EndpointStep kEndpoint = {
    discovery::kMetricsPath, "invalid input address format",
    "unable to get metrics endpoint url", "unable to get metrics endpoint url",
    &discovery::GetMetricsEndpointURL};

const QueryStep kQuery = {"unable to query metrics endpoint", "unable to query metrics endpoint"};

struct CounterMetricOptions : CheckOptions {
  std::string metric;
  // Stays 0 when --threshold is not given; unlike the gauge check, this one does not require the
  // flag.
  int64_t threshold = 0;
};

// The order of the steps decides which failure is printed when several apply: provider, endpoint,
// missing metric, then query.
cli::Status counterMetricCmdHandler(cli::Command& cmd, const std::vector<std::string>&,
                                    CounterMetricOptions& opts) {
  auto env = InitializeProvider(opts);
  if (!env.ok()) return Finish(cmd, env.error());

  auto url = EndpointURL(cmd, opts, *env, kEndpoint);
  if (!url.ok()) return Finish(cmd, url.error());
  LogInfo("metrics endpoint url=" + *url);

  // Tested after the endpoint step, so a run with a malformed --address and no --metric reports
  // the address. No metrics have been requested from the exporter yet.
  if (!cmd.Given(kMetricFlag)) {
    return Finish(cmd, metrics::Failed("mandatory field metric missing in cli query"));
  }
  auto answer = QueryExporter(*url, *env, kQuery);
  if (!answer.ok()) return Finish(cmd, answer.error());
  // In parts: the body is not copied to make the line.
  LogInfo(std::vector<std::string_view>{"counter metrics response=", answer->body});

  // The predicate holds its own copy of the threshold and decides whether a single value crosses;
  // the tally that comes back is all that JudgeCounter sees of the body.
  metrics::ValueTally values = metrics::TallyGPUMetricsResponse(
      answer->body, opts.metric,
      [threshold = opts.threshold](double v) { return metrics::CounterCrosses(v, threshold); });
  return Finish(cmd, metrics::JudgeCounter(opts.metric, values, IsDebianInstall(opts.run->host)));
}

}  // namespace

void RegisterCounterMetricCommand(cli::Command& query, bool host_service,
                                  const ConstSettingsRef& run) {
  // The flags are bound to addresses inside this object and are filled after this function has
  // returned, so it cannot be a local. Passing the shared pointer to Bind ties the options to the
  // handler.
  auto opts = std::make_shared<CounterMetricOptions>();
  opts->run = run;
  cli::Command& cmd = query.AddCommand("counter-metric", "metric of type counter");
  cli::FlagSet& flags = cmd.Flags();
  AddMetricFlag(flags, &opts->metric);
  flags.Int64(std::string(kThresholdFlag), 't', &opts->threshold, 0,
              "Specify threshold value for the metric");
  AddAddressFlag(flags, &opts->address);
  // In host-service mode no flag writes opts->auth, so its members keep their defaults.
  if (!host_service) AddExporterAuthFlags(flags, &opts->auth);
  cmd.SetHandler(cli::Bind(opts, counterMetricCmdHandler));
}

}  // namespace vitalprobe::cmd
