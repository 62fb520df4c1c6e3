// The agent's trace settings: show trace-level, and debug trace, which sets
// the trace level and the API trace switch and flushes the agent's logs.
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "agent/debug.h"
#include "corvadm/cmd/commands.h"
#include "corvadm/utils/client.h"
#include "corvadm/utils/format.h"
#include "corvadm/utils/utils.h"

namespace corvadm::cmd {
namespace {

using cli::Command;
using cli::Status;
using Args = std::vector<std::string>;

// The level words, in the order of their TraceLevel values.
constexpr std::string_view kLevelWords[] = {"none", "error", "warn", "info", "debug", "verbose"};

// What the check settled for the handler: the level (the agent's own number
// when the level was read from it, named or not) and the API trace switch.
struct TraceSettings {
  int level = zelgpu::TRACE_LEVEL_NONE;
  bool api_trace = false;
};

// The flag values of debug trace and what its check settled.
struct TraceOptions {
  AgentRef agent;
  std::string level;
  std::string api_trace;
  TraceSettings trace;
};

// A level for people: its name without the prefix, lowered; an unnamed value
// as its number.
std::string LevelText(zelgpu::TraceLevel level) { return utils::EnumLower(level, "TRACE_LEVEL_"); }

// The TraceLevel value of a level word (exact letter case); -1 for none.
int LevelOfWord(std::string_view word) {
  for (size_t i = 0; i < std::size(kLevelWords); ++i) {
    if (kLevelWords[i] == word) return static_cast<int>(i);
  }
  return -1;
}

Status ReadApiTrace(TraceOptions& opts) {
  if (!utils::EnableDisableToBool(opts.api_trace, &opts.trace.api_trace).ok()) {
    return Status::Error("Invalid argument specified for api-trace");
  }
  return {};
}

// Connects and reads the agent's trace settings. A call error prints
// "Trace level get failed, err <text>" on out and fails with the call's
// error text alone.
Status GetTrace(const utils::AgentOptions& agent, std::ostream& out,
                std::unique_ptr<utils::AgentClient>* client,
                agent::Owned<zelgpu::TraceGetResponse>* reply) {
  if (Status s = utils::ConnectAgent(agent, client); !s.ok()) return s;
  auto result = agent::DebugSvc((*client)->conn()).TraceGet((*client)->NewCallContext(), {});
  if (!result.ok()) {
    std::string text = agent::StatusText(result.status());
    out << "Trace level get failed, err " << text << "\n";
    return Status::Error(text);
  }
  *reply = result.Take();
  return {};
}

// With only one of level and api-trace given, the other comes from the
// agent, over a connection of the check's own.
Status FillFromAgent(Command& cmd, bool api_given, TraceOptions& opts) {
  std::unique_ptr<utils::AgentClient> client;
  agent::Owned<zelgpu::TraceGetResponse> current;
  if (Status s = GetTrace(*opts.agent, cmd.out(), &client, &current); !s.ok()) return s;
  if (api_given) {
    opts.trace.level = current->tracelevel();
    return ReadApiTrace(opts);
  }
  opts.trace.api_trace = current->apitraceen();
  return {};
}

Status traceDebugCmdPreRun(Command& cmd, const Args&, TraceOptions& opts) {
  TraceSettings& trace = opts.trace;
  if (cmd.GivenCount() == 0) {
    return Status::Error("Required argument(s) missing, refer to help string");
  }
  const bool level_given = cmd.Given("level");
  const bool api_given = cmd.Given("api-trace");
  if (level_given) {
    trace.level = LevelOfWord(opts.level);
    if (trace.level < 0) {
      return Status::Error("Invalid argument for \"level\", refer to help string");
    }
  }
  if (level_given && api_given) {
    if (Status s = ReadApiTrace(opts); !s.ok()) return s;
  } else if (level_given || api_given) {
    if (Status s = FillFromAgent(cmd, api_given, opts); !s.ok()) return s;
  }
  if ((level_given || api_given) && trace.api_trace &&
      trace.level != zelgpu::TRACE_LEVEL_VERBOSE) {
    cmd.out() << "Warning: \"level\" should be verbose for api-trace to take effect\n";
  }
  return {};
}

Status traceDebugCmdHandler(Command& cmd, const Args& args, TraceOptions& opts) {
  if (Status s = utils::BeginHandler(cmd, args); !s.ok()) return s;
  const TraceSettings& trace = opts.trace;
  std::unique_ptr<utils::AgentClient> client;
  if (Status s = utils::ConnectAgent(*opts.agent, &client); !s.ok()) return s;
  agent::DebugSvc svc(client->conn());
  std::ostream& out = cmd.out();

  if (cmd.Given("level") || cmd.Given("api-trace")) {
    zelgpu::TraceRequest req;
    req.mutable_spec()->set_tracelevel(static_cast<zelgpu::TraceLevel>(trace.level));
    req.mutable_spec()->set_apitraceen(trace.api_trace);
    auto reply = svc.TraceUpdate(client->NewCallContext(), req);
    if (!reply.ok()) return utils::CallFailed("Updating trace level failed", reply.status());
    if (reply->apistatus() != 0) return utils::ApiStatusFailed(reply->apistatus());
    if (cmd.Given("level")) {
      out << "Trace level set to " << utils::PadRight(kLevelWords[trace.level], 12) << "\n";
    }
    if (cmd.Given("api-trace")) {
      out << (trace.api_trace ? "API trace is enabled" : "API trace is disabled") << "\n";
    }
  }
  if (cmd.Given("flush")) {
    auto reply = svc.TraceFlush(client->NewCallContext(), {});
    if (!reply.ok()) return utils::CallFailed("Flush logs failed", reply.status());
    out << "Flush logs succeeded\n";
  }
  return {};
}

// Leftover words are ignored and usage is never silenced here.
Status TraceLevelShowCmdHandler(Command& cmd, const Args&, const utils::AgentOptions& agent) {
  std::unique_ptr<utils::AgentClient> client;
  agent::Owned<zelgpu::TraceGetResponse> reply;
  if (Status s = GetTrace(agent, cmd.out(), &client, &reply); !s.ok()) return s;
  cmd.out() << utils::LabelLine("Trace level", 15, LevelText(reply->tracelevel()))
            << utils::LabelLine("Trace file", 15, reply->tracefile());
  return {};
}

}  // namespace

void RegisterSystemCommands(Command& show, Command& debug, const AgentRef& agent) {
  Command& level = show.AddCommand("trace-level", "show trace level information");
  level.SetHandler(Bind(agent, TraceLevelShowCmdHandler));

  auto opts = std::make_shared<TraceOptions>();
  opts->agent = agent;
  Command& tr = debug.AddCommand("trace", "update debug trace level");
  tr.SetCheck(Bind(opts, traceDebugCmdPreRun));
  tr.SetHandler(Bind(opts, traceDebugCmdHandler));
  tr.Flags().String("level", '\0', &opts->level, "",
                    "Specify trace level (allowed: none, error, warn, info, debug, verbose)");
  tr.Flags().String("api-trace", '\0', &opts->api_trace, "",
                    "Specify whether to enable|disable api-trace log");
  // Never read: a given flag flushes.
  tr.Flags().Bool("flush", '\0', nullptr, false, "Flush logs");
}

}  // namespace corvadm::cmd
