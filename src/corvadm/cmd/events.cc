// The event commands: show events, debug create event and
// debug events subscribe.
#include <charconv>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "agent/events.h"
#include "corvadm/cmd/commands.h"
#include "corvadm/cmd/subscribe.h"
#include "corvadm/utils/client.h"
#include "corvadm/utils/format.h"
#include "corvadm/utils/ids.h"
#include "corvadm/utils/utils.h"
#include "wire/enum_text.h"
#include "wire/writer_rules.h"

namespace corvadm::cmd {
namespace {

using cli::Command;
using cli::Status;
using Args = std::vector<std::string>;

// Turns flag text into requests to the agent for listing events, following them as a stream and
// generating them. Each command has a check that parses the text into typed values in EventOptions
// and a handler that copies those values into a request, sends it and reports the outcome. The
// check has to run before its handler, which reads the parsed lists and numbers and not the text.
// Listing and streaming share printEvent, so an event looks the same in both. One EventOptions is
// created at registration and bound to the checks and handlers of the three commands.
constexpr int32_t kMaxEventId = zelgpu::EVENT_ID_PROCESS_END;

// The flag values of the three event commands (which share event-id and
// gpu), and what their argument checks build for the handlers.
struct EventOptions {
  AgentRef agent;
  std::string event_ids;
  std::string gpus;
  std::string severity_text;
  // Kept as the plain number typed; the show check compares it with the accepted categories before
  // it is cast into category.
  uint32_t category_value = 0;

  // Both lists stay empty when their flag is not read, and an empty list adds no ids to a request.
  std::vector<int32_t> event_list;
  std::vector<std::string> gpu_list;
  // Stays NONE unless --severity is given, so the "debug" default that the flag is registered with
  // does not reach a request by itself.
  int severity = zelgpu::EVENT_SEVERITY_NONE;
  int category = zelgpu::EVENT_CATEGORY_NONE;
};

// A signed decimal 32-bit number of at most kMaxEventId. The callers report
// every failure with their own text, so the reason is not kept.
std::optional<int32_t> stringToEventId(std::string_view text) {
  std::string_view digits = text;
  // from_chars takes a leading minus but no plus, so the plus is dropped by hand: "+7" gives 7.
  // "+-7" has to be refused here, because what is left after the plus would parse as -7.
  if (digits.starts_with('+')) {
    digits.remove_prefix(1);
    if (digits.starts_with('-')) return std::nullopt;
  }
  int32_t id = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), id);
  // ec covers empty text and numbers beyond 32 bits; the end test covers trailing characters, so
  // "5x" fails although its 5 was read.
  if (ec != std::errc() || end != digits.data() + digits.size() || id > kMaxEventId) {
    return std::nullopt;
  }
  return id;
}

// The match is exact, letter case included: "warn" is found, "WARN" gives nullopt.
std::optional<int> stringToEventSeverity(std::string_view text) {
  if (text == "debug") return zelgpu::EVENT_SEVERITY_DEBUG;
  if (text == "info") return zelgpu::EVENT_SEVERITY_INFO;
  if (text == "warn") return zelgpu::EVENT_SEVERITY_WARN;
  if (text == "critical") return zelgpu::EVENT_SEVERITY_CRITICAL;
  return std::nullopt;
}

// The ids are gathered in a local list and moved over at the end, so a bad piece leaves event_list
// as it was. Order and duplicates are kept, and the first bad piece ends the parse and is named in
// the error.
Status ReadEventList(EventOptions& opts) {
  std::vector<int32_t> ids;
  for (const std::string& piece : utils::SplitAtCommas(opts.event_ids)) {
    std::optional<int32_t> id = stringToEventId(piece);
    if (!id) return Status::Error("Invalid event id " + piece + " in the event list");
    ids.push_back(*id);
  }
  opts.event_list = std::move(ids);
  return {};
}

Status ReadGPUList(EventOptions& opts) { return utils::ParseIdList(opts.gpus, &opts.gpu_list); }

// "2024-06-12 08:01:03.5 +0000 UTC"; "-" for an event that carries no time.
std::string EventTimeText(const zelgpu::Event& event) {
  // Presence is tested because an absent time message reads as zero seconds, which would otherwise
  // print as a date in 1970.
  if (!event.has_time()) return "-";
  std::optional<std::string> rfc3339 =
      wire::Rfc3339Utc(event.time().seconds(), event.time().nanos());
  if (!rfc3339) return "-";  // the decoder admits no such time
  std::string text = *rfc3339;
  // Works on a form such as "2024-06-12T08:01:03.5Z": the T becomes a space and the closing letter
  // makes way for the written-out offset.
  text[text.find('T')] = ' ';
  text.pop_back();  // the "Z"
  return text + " +0000 UTC";
}

// Also passed to FollowStream as the printer of each received event, so its signature has to suit
// that call too. The dashes close each event, the last one included.
void printEvent(std::ostream& out, const zelgpu::Event& event) {
  out << utils::LabelLine("Event Id", 20, wire::EnumText(zelgpu::EventId_descriptor(), event.id()))
      << utils::LabelLine("GPU Id", 20, utils::IdToStr(event.gpu()))
      << utils::LabelLine("Severity", 20,
                          wire::EnumText(zelgpu::EventSeverity_descriptor(), event.severity()))
      << utils::LabelLine("Timestamp", 20, EventTimeText(event))
      << utils::LabelLine("Description", 20, event.description()) << std::string(62, '-') << "\n";
}

// Ids and attributes exclude each other because the handler fills one or the other part of the
// filter, never both. --gpu may go with either of them.
Status eventShowCmdPreRunE(Command& cmd, const Args&, EventOptions& opts) {
  const bool ids = cmd.Given("event-id");
  if (ids && (cmd.Given("severity") || cmd.Given("category"))) {
    return Status::Error(
        "Invalid arguments, only \"severity\" or \"category\" cannot be specified with "
        "\"event-id\"");
  }
  if (ids) {
    if (Status s = ReadEventList(opts); !s.ok()) return s;
  }
  if (cmd.Given("severity")) {
    std::optional<int> level = stringToEventSeverity(opts.severity_text);
    if (!level) return Status::Error("Invalid event \"severity\" level, refer to help string");
    opts.severity = *level;
  }
  if (cmd.Given("category")) {
    // Compared while still unsigned, before the cast below, so that an out-of-range number cannot
    // first change its value and then be taken for a category.
    if (opts.category_value != zelgpu::EVENT_CATEGORY_NONE &&
        opts.category_value != zelgpu::EVENT_CATEGORY_OTHER) {
      return Status::Error("Invalid event \"category\"");
    }
    opts.category = static_cast<int>(opts.category_value);
  }
  if (cmd.Given("gpu")) return ReadGPUList(opts);
  return {};
}

void SetGPUs(const EventOptions& opts, zelgpu::EventFilter* filter) {
  for (const std::string& gpu : opts.gpu_list) filter->add_gpu(gpu);
}

Status eventShowCmdHandler(Command& cmd, const Args& args, EventOptions& opts) {
  if (Status s = utils::BeginHandler(cmd, args); !s.ok()) return s;
  zelgpu::EventRequest req;
  zelgpu::EventFilter* filter = req.mutable_filter();
  // With --severity warn alone, the match carries WARN and category NONE. With none of the three
  // flags, neither part is set and the filter holds at most GPU ids.
  if (cmd.Given("event-id")) {
    filter->mutable_events()->mutable_id()->Add(opts.event_list.begin(), opts.event_list.end());
  } else if (cmd.Given("severity") || cmd.Given("category")) {
    zelgpu::EventMatchAttrs* match = filter->mutable_matchattrs();
    match->set_severity(static_cast<zelgpu::EventSeverity>(opts.severity));
    match->set_category(static_cast<zelgpu::EventCategory>(opts.category));
  }
  SetGPUs(opts, filter);

  std::unique_ptr<utils::AgentClient> client;
  agent::Owned<zelgpu::EventResponse> reply;
  if (Status s = utils::CallAgent(*opts.agent, &client, &agent::EventSvc::EventGet, req,
                                  "Getting events failed", &reply);
      !s.ok()) {
    return s;
  }
  std::ostream& out = cmd.out();
  for (const zelgpu::Event& event : reply->event()) printEvent(out, event);
  // Printed for an empty reply as well, which then reads "Number of events: 0".
  out << "Number of events: " << reply->event_size() << "\n";
  return {};
}

// An absent flag passes this check without an error; both flags are marked required at
// registration, and that test is what reports them.
Status eventSubscribeCmdPreRun(Command& cmd, const Args&, EventOptions& opts) {
  if (cmd.Given("event-id")) {
    if (Status s = ReadEventList(opts); !s.ok()) return s;
  }
  if (cmd.Given("gpu")) return ReadGPUList(opts);
  return {};
}

// Leftover words are ignored and usage stays on for every error.
Status eventSubscribeCmdHandler(Command& cmd, const Args&, EventOptions& opts) {
  zelgpu::EventSubscribeRequest req;
  zelgpu::EventFilter* filter = req.mutable_filter();
  // mutable_events() makes the events part present in the filter even if the list is empty.
  filter->mutable_events()->mutable_id()->Add(opts.event_list.begin(), opts.event_list.end());
  SetGPUs(opts, filter);

  std::unique_ptr<utils::AgentClient> client;
  if (Status s = utils::ConnectAgent(*opts.agent, &client); !s.ok()) return s;
  agent::EventSvc svc(client->conn());
  // FollowStream opens the stream itself by calling the lambda with a context. The lambda holds
  // svc and req by reference, which works because both outlive this call.
  StreamEnd end = FollowStream(
      client->NewCallContext(), cmd.out(),
      [&](grpc::ClientContext* ctx) { return svc.EventSubscribe(ctx, req); }, printEvent);
  // Separates a stream that could not be opened from one that broke off later; in the second case
  // events may already have been printed.
  if (!end.opened) return utils::CallFailed("Event subscribe failed", end.status);
  if (!end.status.ok()) return utils::CallFailed("Events receive failed", end.status);
  return {};
}

Status eventGenCmdPreRunE(Command& cmd, const Args&, EventOptions& opts) {
  if (cmd.Given("event-id")) {
    if (Status s = ReadEventList(opts); !s.ok()) return s;
  }
  // Read even when absent: its empty text fails ahead of the required-flag
  // test.
  return ReadGPUList(opts);
}

Status eventGenCmdHandler(Command& cmd, const Args& args, EventOptions& opts) {
  if (Status s = utils::BeginHandler(cmd, args); !s.ok()) return s;
  zelgpu::EventGenRequest req;
  req.mutable_id()->Add(opts.event_list.begin(), opts.event_list.end());
  // This request holds its GPU ids directly and not in an EventFilter, so SetGPUs does not fit
  // here.
  for (const std::string& gpu : opts.gpu_list) req.add_gpu(gpu);

  std::unique_ptr<utils::AgentClient> client;
  // No reply is asked for: success of the call is all that the line printed below depends on.
  if (Status s = utils::CallAgent(*opts.agent, &client, &agent::DebugEventSvc::EventGen, req,
                                  "Generating events failed");
      !s.ok()) {
    return s;
  }
  cmd.out() << "Generated events\n";
  return {};
}

constexpr char kGPUHelp[] = "Specify comma separated list of GPU ids";
constexpr char kEventIdsHelp[] = "Specify comma separated list of events of interest (1-13)";

}  // namespace

void RegisterEventCommands(Command& show, Command& debug_create, Command& debug_events,
                           const AgentRef& agent) {
  // The flags keep plain pointers to members of this object, so it has to live on after this
  // function returns; that is why it is a shared pointer handed to Bind and not a local.
  auto opts = std::make_shared<EventOptions>();
  opts->agent = agent;

  Command& list = show.AddCommand("events", "show system events");
  list.SetCheck(Bind(opts, eventShowCmdPreRunE));
  list.SetHandler(Bind(opts, eventShowCmdHandler));
  list.Flags().String("event-id", '\0', &opts->event_ids, "", kEventIdsHelp);
  list.Flags().String("gpu", 'g', &opts->gpus, "", kGPUHelp);
  list.Flags().String("severity", '\0', &opts->severity_text, "debug",
                      "Specify severity of events of interest (debug, info, warn, critical)");
  list.Flags().Uint32("category", '\0', &opts->category_value, 0,
                      "Specify category of events of interest");

  Command& generate = debug_create.AddCommand("event", "generate system events");
  generate.SetCheck(Bind(opts, eventGenCmdPreRunE));
  generate.SetHandler(Bind(opts, eventGenCmdHandler));
  generate.Flags()
      .String("event-id", 'i', &opts->event_ids, "",
              "Specify comma separated list of events (1-13)")
      .MarkRequired();
  generate.Flags().String("gpu", 'g', &opts->gpus, "", kGPUHelp).MarkRequired();

  Command& subscribe = debug_events.AddCommand("subscribe", "subscribe to system events",
                                               "subscribe to system objects");
  subscribe.SetCheck(Bind(opts, eventSubscribeCmdPreRun));
  subscribe.SetHandler(Bind(opts, eventSubscribeCmdHandler));
  subscribe.Flags().String("event-id", '\0', &opts->event_ids, "", kEventIdsHelp).MarkRequired();
  subscribe.Flags().String("gpu", 'g', &opts->gpus, "", kGPUHelp).MarkRequired();
}

}  // namespace corvadm::cmd
