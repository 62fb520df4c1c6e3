// The steps that the three checks share. A step that ends the check gives
// the verdict to print instead of its value; Finish prints it and ends the
// run with its status. Steps log at the position of the check that calls them.
#pragma once

#include <source_location>
#include <string>
#include <string_view>

#include "cli/command.h"
#include "cli/status.h"
#include "vitalprobe/cmd/exporter_query.h"
#include "vitalprobe/cmd/settings.h"
#include "vitalprobe/env_provider.h"
#include "vitalprobe/log/line.h"
#include "vitalprobe/metrics/verdict.h"
#include "vitalprobe/result.h"

namespace vitalprobe::cmd {

using metrics::Verdict;

// Fills the provider from the check's options; its error text ends the check.
Result<EnvProvider, Verdict> InitializeProvider(
    const CheckOptions& opts, std::source_location where = std::source_location::current());

// The texts of one check's endpoint step.
struct EndpointStep {
  std::string_view path;             // "/gpumetrics" or "/inbandraserrors"
  std::string_view bad_address;      // printed for a malformed --address
  std::string_view discovery_log;    // logged with ". error=<error>"
  std::string_view discovery_print;  // printed when discovery finds nothing
  Result<std::string> (*discover)(const EnvProvider&);
};

// --address when given to `cmd` (checked, always http), else discovery.
Result<std::string, Verdict> EndpointURL(
    const cli::Command& cmd, const CheckOptions& opts, const EnvProvider& env,
    const EndpointStep& step,
    std::source_location where = std::source_location::current());

// The texts of one check's exporter query.
struct QueryStep {
  std::string_view log;    // logged with ". error:<error>"
  std::string_view print;  // printed when the query fails
};

// One GET of the exporter with the provider's files on its host; an answer
// that is not 2xx is a failed query. On failure the endpoint cache is removed
// outside host-service mode, so that the next run discovers the exporter
// again.
Result<ExporterAnswer, Verdict> QueryExporter(
    const std::string& url, const EnvProvider& env, const QueryStep& step,
    std::source_location where = std::source_location::current());
// The same query with the body handed to `read` as it arrives; `read` sees
// every answer, and the one that is not 2xx fails here once its body is in.
Result<long, Verdict> StreamExporter(
    const std::string& url, const EnvProvider& env, const QueryStep& step,
    const http::BodyReader& read, std::source_location where = std::source_location::current());
// Whether an answer's status lets the check use its body.
bool IsSuccessStatus(long status);
// The same failure for an answer the check cannot use.
Verdict QueryFailed(const EnvProvider& env, const QueryStep& step, const std::string& error,
                    std::source_location where = std::source_location::current());

// Prints the verdict's line (if any) on the command's output and ends the run
// with its status.
cli::Status Finish(const cli::Command& cmd, const Verdict& verdict);

// Logs one message of a check at level info, with the caller's position.
void LogInfo(const log::Message& message,
             std::source_location where = std::source_location::current());

}  // namespace vitalprobe::cmd
