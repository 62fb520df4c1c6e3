// query inband-ras-errors: the number of CPER records the exporter reports,
// optionally of one severity and one field identifier, against a threshold.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

cli::Status inbandRasErrorsCmdHandler(cli::Command& cmd, const std::vector<std::string>&) {
  auto env = InitializeProvider(cmd);
  if (!env.ok()) return Finish(cmd, env.error());

  auto url = EndpointURL(cmd, *env, kEndpoint);
  if (!url.ok()) return Finish(cmd, url.error());
  LogInfo("inband-ras errors endpoint url=" + *url);
  // The exporter filters by severity; the text goes as one query value.
  if (cmd.Given(kSeverityFlag)) {
    *url += "?severity=" + http::QueryEscape(StringFlag(cmd, kSeverityFlag));
  }

  // The records are counted as the body arrives; what they add up to counts
  // only once the whole exchange has succeeded.
  uint64_t zfid = Uint64Flag(cmd, kZFIdFlag);
  metrics::InbandRasAnswer parsed;
  auto answer = StreamExporter(*url, env->Auth, kQuery, [&](long status, http::BodyStream& body) {
    if (!IsSuccessStatus(status)) return;
    parsed = metrics::ParseInbandRasErrorsResponse(
        [&body](std::string_view* piece) { return body.Next(piece); }, zfid);
  });
  if (!answer.ok()) return Finish(cmd, answer.error());
  // An answer that does not decode is no count of zero.
  std::optional<int64_t> count = metrics::CheckedRasCount(parsed);
  if (!count) return Finish(cmd, metrics::Failed(std::string(kQuery.print)));

  int64_t threshold = Int64Flag(cmd, kThresholdFlag);
  return Finish(cmd, metrics::JudgeRasCount(*count, threshold, IsDebianInstall()));
}

}  // namespace

void RegisterInbandRasErrorsCommand(cli::Command& query, bool host_service) {
  cli::Command& cmd = query.AddCommand("inband-ras-errors", "query inband ras errors");
  cli::FlagSet& flags = cmd.Flags();
  flags.String(std::string(kSeverityFlag), 's', nullptr, "",
               "Specify error severity. Allowed values are CPER_SEVERITY_FATAL, "
               "CPER_SEVERITY_NON_FATAL_UNCORRECTED, CPER_SEVERITY_NON_FATAL_CORRECTED");
  flags.Int64(std::string(kThresholdFlag), 't', nullptr, 0,
              "Specify threshold value for inband ras error. Default is 0.");
  flags.Uint64(std::string(kZFIdFlag), '\0', nullptr, 0,
               "Specify ZFID to watch for specific inband ras event");
  AddAddressFlag(flags);
  if (!host_service) AddExporterAuthFlags(flags);
  cmd.SetHandler(inbandRasErrorsCmdHandler);
}

}  // namespace vitalprobe::cmd
