// query inband-ras-errors: the number of CPER records the exporter reports,
// optionally of one severity and one field identifier, against a threshold.
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/bind.h"
#include "vitalprobe/cmd/check.h"
#include "vitalprobe/cmd/commands.h"
#include "vitalprobe/cmd/flags.h"
#include "vitalprobe/discovery/discovery.h"
#include "vitalprobe/discovery/paths.h"
#include "vitalprobe/http/url.h"
#include "vitalprobe/metrics/inband_ras.h"
#include "vitalprobe/mode.h"

namespace vitalprobe::cmd {
namespace {

constexpr std::string_view kSeverityFlag = "severity";
constexpr std::string_view kZFIdFlag = "zfid";

const EndpointStep kEndpoint = {
    discovery::kInbandRASErrorsPath, "invalid input address format",
    "unable to get inband ras errors endpoint url", "unable to get endpoint url",
    &discovery::GetInbandRASErrorsEndpointURL};

const QueryStep kQuery = {"unable to query inband ras errors endpoint",
                          "unable to query inband ras errors"};

struct InbandRasErrorsOptions : CheckOptions {
  std::string severity;
  int64_t threshold = 0;
  uint64_t zfid = 0;
};

cli::Status inbandRasErrorsCmdHandler(cli::Command& cmd, const std::vector<std::string>&,
                                      InbandRasErrorsOptions& opts) {
  auto env = InitializeProvider(opts);
  if (!env.ok()) return Finish(cmd, env.error());

  auto url = EndpointURL(cmd, opts, *env, kEndpoint);
  if (!url.ok()) return Finish(cmd, url.error());
  LogInfo("inband-ras errors endpoint url=" + *url);
  // The exporter filters by severity; the text goes as one query value.
  if (cmd.Given(kSeverityFlag)) {
    *url += "?severity=" + http::QueryEscape(opts.severity);
  }

  // The records are counted as the body arrives; what they add up to counts
  // only once the whole exchange has succeeded.
  metrics::InbandRasAnswer parsed;
  auto answer = StreamExporter(*url, *env, kQuery, [&](long status, http::BodyStream& body) {
    if (!IsSuccessStatus(status)) return;
    parsed = metrics::ParseInbandRasErrorsResponse(
        [&body](std::string_view* piece) { return body.Next(piece); }, opts.zfid);
  });
  if (!answer.ok()) return Finish(cmd, answer.error());
  // An answer that does not decode is no count of zero.
  std::optional<int64_t> count = metrics::CheckedRasCount(parsed);
  if (!count) return Finish(cmd, metrics::Failed(std::string(kQuery.print)));

  return Finish(cmd, metrics::JudgeRasCount(*count, opts.threshold, IsDebianInstall(opts.run->host)));
}

}  // namespace

void RegisterInbandRasErrorsCommand(cli::Command& query, bool host_service,
                                    const ConstSettingsRef& run) {
  auto opts = std::make_shared<InbandRasErrorsOptions>();
  opts->run = run;
  cli::Command& cmd = query.AddCommand("inband-ras-errors", "query inband ras errors");
  cli::FlagSet& flags = cmd.Flags();
  flags.String(std::string(kSeverityFlag), 's', &opts->severity, "",
               "Specify error severity. Allowed values are CPER_SEVERITY_FATAL, "
               "CPER_SEVERITY_NON_FATAL_UNCORRECTED, CPER_SEVERITY_NON_FATAL_CORRECTED");
  flags.Int64(std::string(kThresholdFlag), 't', &opts->threshold, 0,
              "Specify threshold value for inband ras error. Default is 0.");
  flags.Uint64(std::string(kZFIdFlag), '\0', &opts->zfid, 0,
               "Specify ZFID to watch for specific inband ras event");
  AddAddressFlag(flags, &opts->address);
  if (!host_service) AddExporterAuthFlags(flags, &opts->auth);
  cmd.SetHandler(cli::Bind(opts, inbandRasErrorsCmdHandler));
}

}  // namespace vitalprobe::cmd
