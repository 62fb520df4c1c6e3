// show gpu and its subcommands: all, statistics, compute-partition,
// bad-page and cper-records.
#include "corvadm/cmd/gpu.h"

#include <array>
#include <initializer_list>
#include <optional>
#include <ostream>

#include "agent/gpu.h"
#include "corvadm/cmd/commands.h"
#include "corvadm/cmd/gpu_print.h"
#include "corvadm/cmd/output.h"
#include "corvadm/cmd/promoted_object.h"
#include "corvadm/utils/client.h"
#include "corvadm/utils/format.h"
#include "corvadm/utils/ids.h"
#include "sys/ascii.h"
#include "sys/replace.h"
#include "wire/json_writer.h"

namespace corvadm::cmd {
namespace {

using cli::Command;
using cli::Status;
using Args = std::vector<std::string>;

// Shows GPUs, their statistics, compute partitions, bad pages and CPER records. Each handler
// passes through BeginGPUShow, directly or by way of GetGPUs, which checks the command line and
// puts the selected identifier into the request; then it calls the agent and prints the reply as a
// table or listing, or as YAML or JSON where the command offers that. The skip flags come from one
// table, whose row number links a flag, its stored value and its request setter. The flag values
// sit in one GPUShowOptions shared by the commands.
struct SkipFlag {
  const char* name;
  const char* help;
  void (zelgpu::GPUGetFilter::*set)(bool);
};

// In the order of their GPUGetFilter fields.
constexpr SkipFlag kSkipFlags[] = {
    {"skip-clock-status", "Skip GPU clock status", &zelgpu::GPUGetFilter::set_skipclockstatus},
    {"skip-pcie-status", "Skip PCIe status", &zelgpu::GPUGetFilter::set_skippciestatus},
    {"skip-zlk-status", "Skip ZLK error status", &zelgpu::GPUGetFilter::set_skipzlkstatus},
    {"skip-process-status", "Skip process list", &zelgpu::GPUGetFilter::set_skipprocessstatus},
    {"skip-ualink-status", "Skip UALink state", &zelgpu::GPUGetFilter::set_skipualinkstatus},
    {"skip-vram-usage-stats", "Skip VRAM usage", &zelgpu::GPUGetFilter::set_skipvramusagestats},
    {"skip-ecc-stats", "Skip ECC error counts", &zelgpu::GPUGetFilter::set_skipeccstats},
    {"skip-violation-stats", "Skip violation stats", &zelgpu::GPUGetFilter::set_skipviolationstats},
    {"skip-pcie-stats", "Skip PCIe stats", &zelgpu::GPUGetFilter::set_skippciestats},
    {"skip-zlk-stats", "Skip ZLK counters", &zelgpu::GPUGetFilter::set_skipzlkstats},
    {"skip-activity-stats", "Skip GPU activity and usage",
     &zelgpu::GPUGetFilter::set_skipactivitystats},
};
// Sizes the skip array too, so a row added to the table brings its storage, its flag and its
// request field along without further edits.
constexpr size_t kSkipFlagCount = std::size(kSkipFlags);

// The flag values of the GPU show commands; they share the one id text.
struct GPUShowOptions {
  AgentRef agent;
  std::string id;
  std::string severity;
  // skip[i] belongs to kSkipFlags[i]. The braces set every element to false, so nothing is left
  // out unless asked for.
  std::array<bool, kSkipFlagCount> skip{};
};

void addGPUSkipFlags(Command& cmd, GPUShowOptions& opts) {
  // Each flag writes straight into its array element, so opts has to stay in place for as long as
  // the command may be parsed.
  for (size_t i = 0; i < kSkipFlagCount; ++i) {
    cmd.Flags().Bool(kSkipFlags[i].name, '\0', &opts.skip[i], false, kSkipFlags[i].help);
  }
}

void AddIdFlag(Command& cmd, GPUShowOptions& opts, const char* help = "Specify GPU id") {
  cmd.Flags().String("id", 'i', &opts.id, "", help);
}

// A flag tested for being given; its value is never read.
void AddPresenceFlag(Command& cmd, const char* name, char shorthand, const char* help) {
  cmd.Flags().Bool(name, shorthand, nullptr, false, help);
}

// Frame steps common to the six handlers, up to the request: no leftover
// words, a valid id when given (usage still follows its error), then usage
// silenced. *ids gets the one selected identifier, or stays empty for all.
template <class Ids>
Status BeginGPUShow(Command& cmd, const Args& args, const GPUShowOptions& opts, Ids* ids) {
  // Ids is a template parameter because the request types differ; all that is needed of it is Add
  // with a string.
  if (Status s = utils::NoArguments(args); !s.ok()) return s;
  std::optional<std::string> id;
  // Tests whether the flag was given and not whether its text is empty, so an explicitly empty id
  // goes through validation and is not taken to mean all GPUs.
  if (cmd.Given("id")) {
    if (Status s = utils::IsUUIDValid(opts.id); !s.ok()) return s;
    id = utils::ParseUUID(opts.id);
  }
  // Errors returned after this point come without the usage text. That includes a bad --severity,
  // which the CPER handler tests only after this function has returned.
  cmd.SilenceUsage();
  if (id) ids->Add(std::move(*id));
  return {};
}

// The first of the given output flags, in order of precedence; "" for none.
std::string_view FirstGiven(const Command& cmd, std::initializer_list<std::string_view> names) {
  // The order of names decides, not the order on the command line: with {"yaml", "json"}, typing
  // --json --yaml yields "yaml". The result refers to the characters behind the list entry, so
  // callers pass string literals.
  for (std::string_view name : names) {
    if (cmd.Given(name)) return name;
  }
  return {};
}

void PrintCount(std::ostream& out, int n) { out << "\nNo. of gpus : " << n << "\n\n"; }

// The frame steps, then GPUGet with req and the selected identifier.
Status GetGPUs(Command& cmd, const Args& args, const GPUShowOptions& opts,
               zelgpu::GPUGetRequest req, std::unique_ptr<utils::AgentClient>* client,
               agent::Owned<zelgpu::GPUGetResponse>* reply) {
  // req is this function's own copy, so the identifier joins whatever filter the caller has set,
  // and a caller without a filter can pass {}.
  if (Status s = BeginGPUShow(cmd, args, opts, req.mutable_id()); !s.ok()) return s;
  return utils::CallAgent(*opts.agent, client, &agent::GPUSvc::GPUGet, req, "Getting GPU failed",
                          reply);
}

Status gpuShowCmdHandler(Command& cmd, const Args& args, GPUShowOptions& opts) {
  std::unique_ptr<utils::AgentClient> client;
  agent::Owned<zelgpu::GPUGetResponse> reply;
  if (Status s = GetGPUs(cmd, args, opts, {}, &client, &reply); !s.ok()) return s;

  std::ostream& out = cmd.out();
  const auto& gpus = reply->response();
  // When several forms are given, the first in this list wins, so --status together with --json
  // prints JSON. With none, form is empty and the configuration listing is printed.
  std::string_view form = FirstGiven(cmd, {"yaml", "json", "summary", "status"});
  if (form == "yaml") {
    PrintYamlList(out, gpus);
  } else if (form == "json") {
    PrintJsonArray(out, gpus, NewGPU);
  } else {
    // The count line belongs to this branch only; after YAML or JSON it would spoil the output for
    // a program that parses it.
    OutputBuffer buffer(out);
    std::ostream& table = buffer.stream();
    // --summary still fetches the GPUs in full, since the number is taken from the size of the
    // reply.
    if (form != "summary") {
      for (const zelgpu::GPU& gpu : gpus) {
        if (form == "status") {
          printGPUStatus(table, gpu, true);
        } else {
          printGPUSpec(table, gpu, true);
        }
      }
    }
    PrintCount(table, gpus.size());
  }
  return {};
}

Status gpuAllShowCmdHandler(Command& cmd, const Args& args, GPUShowOptions& opts) {
  zelgpu::GPUGetRequest req;
  zelgpu::GPUGetFilter* filter = req.mutable_filter();
  // Each setter is called, with false as well as true, through the member pointer in the row of
  // the same index.
  for (size_t i = 0; i < kSkipFlagCount; ++i) (filter->*kSkipFlags[i].set)(opts.skip[i]);
  std::unique_ptr<utils::AgentClient> client;
  agent::Owned<zelgpu::GPUGetResponse> reply;
  if (Status s = GetGPUs(cmd, args, opts, std::move(req), &client, &reply); !s.ok()) return s;

  OutputBuffer buffer(cmd.out());
  std::ostream& out = buffer.stream();
  for (const zelgpu::GPU& gpu : reply->response()) {
    // false makes the three listings sections of one listing per GPU. The order here is the order
    // on the screen: configuration, status, statistics.
    printGPUSpec(out, gpu, false);
    printGPUStatus(out, gpu, false);
    printGPUStats(out, gpu, false);
  }
  PrintCount(out, reply->response_size());
  return {};
}

Status gpuStatsShowCmdHandler(Command& cmd, const Args& args, GPUShowOptions& opts) {
  std::unique_ptr<utils::AgentClient> client;
  agent::Owned<zelgpu::GPUGetResponse> reply;
  if (Status s = GetGPUs(cmd, args, opts, {}, &client, &reply); !s.ok()) return s;

  OutputBuffer buffer(cmd.out());
  std::ostream& out = buffer.stream();
  // true because the statistics stand alone here, with their own head line and closing rule.
  for (const zelgpu::GPU& gpu : reply->response()) printGPUStats(out, gpu, true);
  PrintCount(out, reply->response_size());
  return {};
}

Status gpuPartitionsShowCmdHandler(Command& cmd, const Args& args, GPUShowOptions& opts) {
  zelgpu::GPUComputePartitionGetRequest req;
  // Repeats the opening step of GetGPUs by hand, since that helper is tied to the GPUGet request
  // and reply types.
  if (Status s = BeginGPUShow(cmd, args, opts, req.mutable_id()); !s.ok()) return s;
  std::unique_ptr<utils::AgentClient> client;
  agent::Owned<zelgpu::GPUComputePartitionGetResponse> reply;
  if (Status s = utils::CallAgent(*opts.agent, &client, &agent::GPUSvc::GPUComputePartitionGet, req,
                                  "Getting GPU failed", &reply);
      !s.ok()) {
    return s;
  }

  std::ostream& out = cmd.out();
  const auto& partitions = reply->response();
  std::string_view form = FirstGiven(cmd, {"yaml", "json"});
  if (form == "yaml") {
    PrintYamlList(out, partitions);
  } else if (form == "json") {
    PrintJsonArray(out, partitions, NewGPUComputePartition);
  } else {
    // The rule is as wide as the columns together: 40 + 16 + 40 = 96. printGPUPartitions pads its
    // rows to the same widths, so a change has to be made in both places.
    const std::string rule(96, '-');
    out << rule << "\n"
        << utils::PadRight("PhysicalGPU", 40) << utils::PadRight("PartitionType", 16)
        << utils::PadRight("GPUPartitions", 40) << "\n"
        << rule << "\n";
    for (const auto& partition : partitions) printGPUPartitions(out, partition);
  }
  return {};
}

// The CPERSeverity of a --severity word, letter case ignored.
std::optional<zelgpu::CPERSeverity> SeverityOf(std::string_view word) {
  // "all" maps to NONE, which is a valid answer; nullopt is kept for unknown words, so the caller
  // must test the optional and not the value. "Fatal" and "FATAL" both match "fatal".
  std::string lower = sys::ToLowerAscii(word);
  if (lower == "all") return zelgpu::CPER_SEVERITY_NONE;
  if (lower == "fatal") return zelgpu::CPER_SEVERITY_FATAL;
  if (lower == "non-fatal-corrected") return zelgpu::CPER_SEVERITY_NON_FATAL_CORRECTED;
  if (lower == "non-fatal-uncorrected") return zelgpu::CPER_SEVERITY_NON_FATAL_UNCORRECTED;
  return std::nullopt;
}

Status gpuCPERShowCmdHandler(Command& cmd, const Args& args, GPUShowOptions& opts) {
  zelgpu::GPUCPERGetRequest req;
  if (Status s = BeginGPUShow(cmd, args, opts, req.mutable_id()); !s.ok()) return s;
  // Parsed whether or not the flag was given, which works because the flag's default text is
  // "all", a word that SeverityOf knows.
  std::optional<zelgpu::CPERSeverity> severity = SeverityOf(opts.severity);
  if (!severity) return Status::Error("Invalid value specified for \"--severity\"");
  req.set_severity(*severity);
  std::unique_ptr<utils::AgentClient> client;
  agent::Owned<zelgpu::GPUCPERGetResponse> reply;
  if (Status s = utils::CallAgent(*opts.agent, &client, &agent::GPUSvc::GPUCPERGet, req,
                                  "Getting GPU CPER failed", &reply);
      !s.ok()) {
    return s;
  }

  std::ostream& out = cmd.out();
  if (cmd.Given("json")) {
    PrintJsonArray(out, reply->cper(), NewCPER);
    return {};
  }
  // The eight columns add up to the rule: 20 + 40 + 16 + 25 + 10 + 10 + 15 + 20 = 156.
  // printGPUCPEREntries repeats these widths.
  const std::string rule(156, '-');
  out << rule << "\n"
      << utils::PadRight("Timestamp", 20) << utils::PadRight("GPU", 40)
      << utils::PadRight("RecordId", 16) << utils::PadRight("Severity", 25)
      << utils::PadRight("Revision", 10) << utils::PadRight("CreatorId", 10)
      << utils::PadRight("NtfnType", 15) << utils::PadRight("ZELFieldId", 20) << "\n"
      << rule << "\n";
  for (const auto& entry : reply->cper()) printGPUCPEREntries(out, entry);
  return {};
}

// The bad-page table: the GPU column shows an identifier only when it
// differs from the last one shown, across stream messages too.
class BadPageTable {
 public:
  // Only a reference is kept, so the stream has to outlive the table.
  explicit BadPageTable(std::ostream& out) : out_(out) {}

  void Add(const zelgpu::GPUBadPageGetResponse& msg) {
    // The head waits for the first message: a call that fails before one arrives prints no head,
    // while a first message without records still prints it.
    if (!head_printed_) {
      printGPUBadPageHeader(out_);
      head_printed_ = true;
    }
    for (const auto& record : msg.record()) {
      std::string id = utils::IdToStr(record.gpu());
      // Rows for GPUs A, A, B, A show A, blank, B, A: the comparison is with the last identifier
      // shown, not with all earlier ones.
      std::string shown = id == last_id_ ? "" : id;
      // An identifier whose text is empty leaves last_id_ alone, so a later row of the GPU shown
      // before stays blank in that column.
      if (!shown.empty()) last_id_ = id;
      out_ << utils::PadRight(shown, 40)
           << utils::PadRight(utils::HexText(record.pageaddress()), 16)
           << utils::PadRight(std::to_string(record.pagesize()), 12)
           << utils::PadRight(utils::EnumLower(record.pagestatus(), "GPU_PAGE_STATUS_"), 12)
           << "\n";
    }
  }

 private:
  std::ostream& out_;
  bool head_printed_ = false;
  // Lives as long as the table, which is how a GPU whose records are split over two messages is
  // named only once.
  std::string last_id_;
};

Status gpuBadPageShowCmdHandler(Command& cmd, const Args& args, GPUShowOptions& opts) {
  zelgpu::GPUBadPageGetRequest req;
  if (Status s = BeginGPUShow(cmd, args, opts, req.mutable_id()); !s.ok()) return s;
  std::unique_ptr<utils::AgentClient> client;
  if (Status s = utils::ConnectAgent(*opts.agent, &client); !s.ok()) return s;
  auto stream = agent::DebugGPUSvc(client->conn()).GPUBadPageGet(client->NewCallContext(), req);
  // Failure to open the stream is reported here; failures while reading it are reported inside the
  // loop.
  if (!stream.ok()) return utils::CallFailed("Getting mapping failed", stream.status());

  BadPageTable table(cmd.out());
  for (;;) {
    agent::Received<zelgpu::GPUBadPageGetResponse> msg = stream->Recv();
    // The normal way out. Rows are written as messages arrive, so an error in a later message
    // leaves the earlier rows on the screen.
    if (msg.end()) return {};
    if (msg.error()) {
      return Status::Error("GPU bad page get failure, err " + agent::StatusText(msg.status()) +
                           "\n");
    }
    // Each message carries its own status, tested before its records are used.
    if (msg->apistatus() != 0) return utils::ApiStatusFailed(msg->apistatus());
    table.Add(*msg);
  }
}

// Converts one identifier; it has the shape that ArrayOrNull needs for turning a list of ids into
// a JSON array.
wire::Json IdJson(const std::string& id) { return wire::Json::String(utils::IdToStr(id)); }

}  // namespace

wire::Json NewGPU(const zelgpu::GPU& gpu) {
  // An absent part is passed as a null pointer and not as an empty message, which keeps it
  // distinct from a part that is present with default values. The Id comes from the spec, so
  // without a spec it is the text of an empty identifier.
  return PromotedObject()
      .Own("Id", wire::Json::String(utils::IdToStr(gpu.has_spec() ? gpu.spec().id() : "")))
      .Embed(*zelgpu::GPUSpec::descriptor(), gpu.has_spec() ? &gpu.spec() : nullptr)
      .Embed(*zelgpu::GPUStatus::descriptor(), gpu.has_status() ? &gpu.status() : nullptr)
      .Embed(*zelgpu::GPUStats::descriptor(), gpu.has_stats() ? &gpu.stats() : nullptr)
      .Build();
}

wire::Json NewGPUComputePartition(const zelgpu::GPUComputePartition& partition) {
  wire::Json shadow = wire::Json::Object();
  shadow.Set("Id", wire::Json::String(utils::IdToStr(partition.id())));
  // The JSON carries the type as its number, whereas the table prints the word for it.
  shadow.Set("PartitionType", wire::Json::Int(partition.partitiontype()));
  shadow.Set("GPUPartition", ArrayOrNull(partition.gpupartition(), IdJson));
  return shadow;
}

wire::Json NewCPER(const zelgpu::GPUCPEREntry& entry) {
  wire::Json shadow = wire::Json::Object();
  shadow.Set("GPU", wire::Json::String(utils::IdToStr(entry.gpu())));
  shadow.Set("CPEREntry", ArrayOrNull(entry.cperentry(), [](const zelgpu::CPEREntry& record) {
               return wire::ToJsonValue(record);
             }));
  return shadow;
}

void printGPUPartitions(std::ostream& out, const zelgpu::GPUComputePartition& partition) {
  out << utils::PadRight(utils::IdToStr(partition.id()), 40)
      << utils::PadRight(utils::EnumUpper(partition.partitiontype(), "GPU_COMPUTE_PARTITION_TYPE_"),
                         16);
  // The line is still open after the first two columns, so a GPU without partitions needs its line
  // ended here.
  if (partition.gpupartition_size() == 0) {
    out << "\n";
    return;
  }
  for (int i = 0; i < partition.gpupartition_size(); ++i) {
    // The first partition shares the line of its GPU. Later ones are indented by 56, the width of
    // the two columns before it (40 + 16), so three partitions give three lines with the ids
    // aligned.
    if (i > 0) out << utils::PadRight("", 56);
    out << utils::PadRight(utils::IdToStr(partition.gpupartition(i)), 40) << "\n";
  }
}

namespace {

// The field identifiers of a CPER record, three a line; continuation lines
// start under the NtfnType column.
std::string FieldIdText(const google::protobuf::RepeatedField<uint64_t>& ids) {
  std::string text;
  for (int i = 0; i < ids.size(); ++i) {
    text += std::to_string(ids[i]);
    // Leaves before a separator is added, so the text never ends in a comma or, after a third,
    // sixth or ninth id, in an empty continuation line.
    if (i + 1 == ids.size()) break;
    // The ids 1 to 4 give "1, 2, 3", a line break, 121 spaces and "4". 121 is the width of the six
    // columns before NtfnType: 20 + 40 + 16 + 25 + 10 + 10.
    text += i % 3 == 2 ? "\n" + std::string(121, ' ') : ", ";
  }
  return text;
}

}  // namespace

void printGPUCPEREntries(std::ostream& out, const zelgpu::GPUCPEREntry& entry) {
  std::string gpu = utils::IdToStr(entry.gpu());
  // One row per record, each repeating the GPU. An entry without records prints nothing.
  for (const zelgpu::CPEREntry& record : entry.cperentry()) {
    std::string notification = sys::ReplaceAll(
        utils::EnumUpper(record.notificationtype(), "CPER_NOTIFICATION_TYPE_"), "_", "-");
    out << utils::PadRight(record.timestamp(), 20) << utils::PadRight(gpu, 40)
        << utils::PadRight(record.recordid(), 16)
        << utils::PadRight(utils::EnumUpper(record.severity(), "CPER_SEVERITY_"), 25)
        << utils::PadRight(std::to_string(record.revision()), 10)
        << utils::PadRight(record.creatorid(), 10) << utils::PadRight(notification, 15)
        << utils::PadRight(FieldIdText(record.zfid()), 20) << "\n";
  }
}

void printGPUBadPageHeader(std::ostream& out) {
  // 80 is the sum of the four columns, 40 + 16 + 12 + 12, which BadPageTable::Add pads its rows
  // to.
  const std::string rule(80, '-');
  out << rule << "\n"
      << utils::PadRight("GPU", 40) << utils::PadRight("PageAddress", 16)
      << utils::PadRight("PageSize", 12) << utils::PadRight("Status", 12) << "\n"
      << rule << "\n";
}

void RegisterGPUShowCommands(Command& show, const AgentRef& agent) {
  // Flags point into this object and the handlers are bound to it, so it must survive this
  // function. All six commands write the same id member.
  auto opts = std::make_shared<GPUShowOptions>();
  opts->agent = agent;

  Command& gpu = show.AddCommand("gpu", "show GPU information");
  gpu.SetHandler(Bind(opts, gpuShowCmdHandler));
  AddPresenceFlag(gpu, "yaml", 'y', "Output in yaml");
  AddPresenceFlag(gpu, "json", 'j', "Output in json");
  AddPresenceFlag(gpu, "status", 's', "Show GPU status");
  AddPresenceFlag(gpu, "summary", '\0', "Display number of objects");
  AddIdFlag(gpu, *opts);

  Command& all = gpu.AddCommand("all", "show all GPU object");
  all.SetHandler(Bind(opts, gpuAllShowCmdHandler));
  AddIdFlag(all, *opts);
  addGPUSkipFlags(all, *opts);

  Command& stats = gpu.AddCommand("statistics", "show GPU statistics");
  stats.SetHandler(Bind(opts, gpuStatsShowCmdHandler));
  AddIdFlag(stats, *opts);

  Command& partitions =
      gpu.AddCommand("compute-partition", "show physical GPU's compute partitions");
  partitions.SetHandler(Bind(opts, gpuPartitionsShowCmdHandler));
  AddIdFlag(partitions, *opts, "Specify partitioned GPU's id");
  AddPresenceFlag(partitions, "yaml", 'y', "Output in yaml");
  AddPresenceFlag(partitions, "json", 'j', "Output in json");

  Command& bad_page = gpu.AddCommand("bad-page", "show GPU bad page information");
  bad_page.SetHandler(Bind(opts, gpuBadPageShowCmdHandler));
  AddIdFlag(bad_page, *opts);

  Command& cper =
      gpu.AddCommand("cper-records", "show GPU CPER records", "show GPU CPER information");
  cper.SetHandler(Bind(opts, gpuCPERShowCmdHandler));
  AddIdFlag(cper, *opts);
  // The default has to be a word that SeverityOf accepts, since the handler parses it even when
  // the flag is absent. The letter s stands for --status on the parent command and for --severity
  // here.
  cper.Flags().String("severity", 's', &opts->severity, "all",
                      "Specify CPER severity (\"fatal\", \"non-fatal-uncorrected\", "
                      "\"non-fatal-corrected\" or \"all\")");
  AddPresenceFlag(cper, "json", 'j', "Output in json");
}

}  // namespace corvadm::cmd
