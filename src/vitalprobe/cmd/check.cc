/*
 * Carries a check along its common path: fill the provider, settle the endpoint URL, query the
 * exporter, print the verdict. A step hands back either its value or a finished Verdict, so a
 * handler stops at the first failure and passes that Verdict to Finish. Query failures, whether of
 * the transport or of the HTTP status, meet in QueryFailed, which logs the detail and may drop the
 * cached endpoint.
 */
#include "vitalprobe/cmd/check.h"

#include <optional>
#include <ostream>
#include <string>
#include <utility>

#include "vitalprobe/cmd/flags.h"
#include "vitalprobe/discovery/address.h"
#include "vitalprobe/discovery/cache.h"
#include "vitalprobe/log/log.h"
#include "vitalprobe/mode.h"

namespace vitalprobe::cmd {

void LogInfo(const log::Message& message, std::source_location where) {
  log::Log(log::Level::kInfo, message, {}, where);
}

Result<EnvProvider, Verdict> InitializeProvider(const CheckOptions& opts,
                                                std::source_location where) {
  EnvProvider env;
  Result<void> done = env.Initialize(opts.run->host, opts.run->config, opts.auth, where);
  if (!done.ok()) return Result<EnvProvider, Verdict>::Failure(metrics::Failed(done.error()));
  return env;
}

Result<std::string, Verdict> EndpointURL(const cli::Command& cmd, const CheckOptions& opts,
                                         const EnvProvider& env, const EndpointStep& step,
                                         std::source_location where) {
  using R = Result<std::string, Verdict>;
  // An address that was given is final: a malformed one ends the check and does not fall back to
  // discovery.
  if (cmd.Given(kAddressFlag)) {
    if (!discovery::IsValidAddress(opts.address)) {
      LogInfo("invalid input address format", where);
      return R::Failure(metrics::Failed(std::string(step.bad_address)));
    }
    return discovery::AddressEndpointURL(opts.address, step.path);
  }
  Result<std::string> url = step.discover(env);
  // Discovery that succeeds with an empty URL counts as a failure too. It has no error text, so
  // the log line then ends in "error=<nil>".
  if (!url.ok() || url->empty()) {
    LogInfo(std::string(step.discovery_log) + ". error=" + (url.ok() ? "<nil>" : url.error()),
            where);
    return R::Failure(metrics::Failed(std::string(step.discovery_print)));
  }
  return std::move(*url);
}

// The detailed error goes to the log only; the verdict carries the step's fixed text. env.Host is
// dereferenced, so it must be set before any query step.
Verdict QueryFailed(const EnvProvider& env, const QueryStep& step, const std::string& error,
                    std::source_location where) {
  LogInfo(std::string(step.log) + ". error:" + error, where);
  if (!IsDebianInstall(*env.Host)) discovery::RemoveCache(*env.Host);
  return metrics::Failed(std::string(step.print));
}

// The upper bound is exclusive: 200 and 299 pass, while 199 and a redirect such as 302 do not.
bool IsSuccessStatus(long status) { return status >= 200 && status < 300; }

namespace {

// An error page is no reading: its body must never be judged as values or as
// a count of zero.
std::optional<Verdict> StatusFailure(const EnvProvider& env, long status, const QueryStep& step,
                                     std::source_location where) {
  if (IsSuccessStatus(status)) return std::nullopt;
  // A 503 is logged as the step's text followed by ". error:HTTP status 503".
  return QueryFailed(env, step, "HTTP status " + std::to_string(status), where);
}

}  // namespace

Result<ExporterAnswer, Verdict> QueryExporter(const std::string& url, const EnvProvider& env,
                                              const QueryStep& step, std::source_location where) {
  using R = Result<ExporterAnswer, Verdict>;
  Result<ExporterAnswer> answer = QueryExporterEndpoint(url, env.Auth, *env.Host);
  if (!answer.ok()) return R::Failure(QueryFailed(env, step, answer.error(), where));
  if (auto failed = StatusFailure(env, answer->status, step, where)) return R::Failure(*failed);
  return std::move(*answer);
}

Result<long, Verdict> StreamExporter(const std::string& url, const EnvProvider& env,
                                     const QueryStep& step, const http::BodyReader& read,
                                     std::source_location where) {
  using R = Result<long, Verdict>;
  // The reader runs inside this call, before the status is tested below. It has to look at the
  // status itself, and what it gathered counts only if this function succeeds.
  Result<long> status = StreamExporterEndpoint(url, env.Auth, *env.Host, read);
  if (!status.ok()) return R::Failure(QueryFailed(env, step, status.error(), where));
  if (auto failed = StatusFailure(env, *status, step, where)) return R::Failure(*failed);
  return *status;
}

// The line is written as it stands, with no line end added here.
cli::Status Finish(const cli::Command& cmd, const Verdict& verdict) {
  std::ostream& out = cmd.out();
  out << verdict.line;
  out.flush();
  return cli::Status::Exit(verdict.status);
}

}  // namespace vitalprobe::cmd
