// The GPU watch commands: debug create gpu-watch, debug delete gpu-watch,
// show gpu-watch (all, statistics) and debug gpu-watch subscribe.
#include <array>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "agent/gpu_watch.h"
#include "corvadm/cmd/commands.h"
#include "corvadm/cmd/gpu_watch_print.h"
#include "corvadm/cmd/subscribe.h"
#include "corvadm/utils/client.h"
#include "corvadm/utils/format.h"
#include "corvadm/utils/ids.h"
#include "corvadm/utils/utils.h"
#include "sys/ascii.h"

namespace corvadm::cmd {
namespace {

using cli::Command;
using cli::Status;
using Args = std::vector<std::string>;

// The flag values of the watch commands (which share the one id text), and
// what the argument checks build for their handlers.
struct WatchOptions {
  AgentRef agent;
  // Create, delete and the show commands read this as a single UUID, while subscribe reads the
  // same text as a comma separated list.
  std::string id;
  std::string gpus;
  std::string attrs;

  // These three lists are written by a command's check and read by its handler, so a handler run
  // without its check would send an empty list.
  std::vector<std::string> gpu_list;    // create: GPU identifiers
  std::vector<int> attr_list;           // create: GPUWatchAttrId values
  std::vector<std::string> watch_list;  // subscribe: watch identifiers
};

// Every value from First to Last, in order.
template <int First, int Last>
constexpr std::array<int, Last - First + 1> kRange = [] {
  // The size counts both ends: First 5 and Last 7 give three elements, 5, 6 and 7. The values in
  // between are taken by number, not by name, so an enumerator numbered inside a range joins its
  // attribute word without a change here.
  std::array<int, Last - First + 1> ids{};
  for (size_t i = 0; i < ids.size(); ++i) ids[i] = First + static_cast<int>(i);
  return ids;
}();

// A word that stands for one value still gets an array of one, so that each entry of kAttrWords
// can be a span over a constant.
constexpr int kGPUClock[] = {zelgpu::GPU_WATCH_ATTR_ID_GPU_CLOCK};
constexpr int kMemoryClock[] = {zelgpu::GPU_WATCH_ATTR_ID_MEM_CLOCK};
constexpr int kMemoryTemp[] = {zelgpu::GPU_WATCH_ATTR_ID_MEMORY_TEMP};
constexpr int kGPUTemp[] = {zelgpu::GPU_WATCH_ATTR_ID_GPU_TEMP};
constexpr int kPowerUsage[] = {zelgpu::GPU_WATCH_ATTR_ID_POWER_USAGE};
constexpr int kGPUUtil[] = {zelgpu::GPU_WATCH_ATTR_ID_GPU_UTIL};
constexpr int kMemoryUsage[] = {zelgpu::GPU_WATCH_ATTR_ID_GPU_MEMORY_USAGE};
// One word may add several values: ecc-total asks for both of these, the corrected total first.
constexpr int kEccTotal[] = {zelgpu::GPU_WATCH_ATTR_ID_ECC_CORRECT_TOTAL,
                             zelgpu::GPU_WATCH_ATTR_ID_ECC_UNCORRECT_TOTAL};
// NOP, request, response and beats, each for link 0 then link 1.
constexpr int kZlkTx[] = {
    zelgpu::GPU_WATCH_ATTR_ID_ZLK_0_NOP_TX,   zelgpu::GPU_WATCH_ATTR_ID_ZLK_1_NOP_TX,
    zelgpu::GPU_WATCH_ATTR_ID_ZLK_0_REQ_TX,   zelgpu::GPU_WATCH_ATTR_ID_ZLK_1_REQ_TX,
    zelgpu::GPU_WATCH_ATTR_ID_ZLK_0_RESP_TX,  zelgpu::GPU_WATCH_ATTR_ID_ZLK_1_RESP_TX,
    zelgpu::GPU_WATCH_ATTR_ID_ZLK_0_BEATS_TX, zelgpu::GPU_WATCH_ATTR_ID_ZLK_1_BEATS_TX};
constexpr int kPCIeBandwidth[] = {zelgpu::GPU_WATCH_ATTR_ID_PCIE_BANDWIDTH};

struct AttrWord {
  std::string_view word;
  // The span does not own its values. It must point at constants that live as long as the table,
  // which the arrays above and kRange do.
  std::span<const int> ids;
};

// The attribute words of --attr and the values each one adds, in order.
constexpr AttrWord kAttrWords[] = {
    {"gpu-clock", kGPUClock},
    {"memory-clock", kMemoryClock},
    {"memory-temp", kMemoryTemp},
    {"gpu-temp", kGPUTemp},
    {"power-usage", kPowerUsage},
    {"gpu-util", kGPUUtil},
    {"memory-usage", kMemoryUsage},
    {"ecc-total", kEccTotal},
    // The correctable and uncorrectable counts of every block.
    {"ecc-count",
     kRange<zelgpu::GPU_WATCH_ATTR_ID_ECC_SDMA_CE, zelgpu::GPU_WATCH_ATTR_ID_ECC_MPIO_UE>},
    {"zlk-tx", kZlkTx},
    {"zlk-throughput",
     kRange<zelgpu::GPU_WATCH_ATTR_ID_ZLK_0_THRPUT, zelgpu::GPU_WATCH_ATTR_ID_ZLK_5_THRPUT>},
    {"pcie-bandwidth", kPCIeBandwidth},
};

// Appends the values of one attribute word (lowered, nothing else); false
// for a word that is not in the table.
bool AppendAttrs(const std::string& word, std::vector<int>* ids) {
  // The match is exact, and the caller lowers the word first, so the table must hold lower-case
  // words only. Values are appended without looking for duplicates: a word given twice adds its
  // values twice.
  for (const AttrWord& entry : kAttrWords) {
    if (word == entry.word) {
      ids->insert(ids->end(), entry.ids.begin(), entry.ids.end());
      return true;
    }
  }
  return false;
}

// Validates and parses the flags of create before its handler runs. The handler relies on this: it
// dereferences the parsed UUID without a test of its own. The checks go id, GPUs, attributes, and
// the first failure is the one reported.
Status gpuWatchCreateCmdPreRun(Command&, const Args&, WatchOptions& opts) {
  if (Status s = utils::IsUUIDValid(opts.id); !s.ok()) return s;
  if (Status s = utils::ParseIdList(opts.gpus, &opts.gpu_list); !s.ok()) return s;
  // Collected in a local first, so that opts.attr_list is replaced only when every word is known.
  // For example, "GPU-Clock,ecc-total" becomes the clock value followed by the two ECC totals,
  // three values in all; one unknown word rejects the whole list.
  std::vector<int> attrs;
  for (const std::string& piece : utils::SplitAtCommas(opts.attrs)) {
    if (!AppendAttrs(sys::ToLowerAscii(piece), &attrs)) {
      return Status::Error("Invalid GPU watch attribute specified");
    }
  }
  opts.attr_list = std::move(attrs);
  return {};
}

Status gpuWatchSubscribeCmdPreRun(Command&, const Args&, WatchOptions& opts) {
  // Subscribe takes several ids in the one id flag, so it needs the list parser where the other
  // commands use IsUUIDValid.
  return utils::ParseIdList(opts.id, &opts.watch_list);
}

Status gpuWatchCreateCmdHandler(Command& cmd, const Args& args, WatchOptions& opts) {
  if (Status s = utils::BeginHandler(cmd, args); !s.ok()) return s;
  zelgpu::GPUWatchRequest req;
  // One request carries one spec, made of the id, the GPUs and the attribute values in the order
  // they were given.
  zelgpu::GPUWatchSpec* spec = req.add_spec();
  // The dereference is sound because gpuWatchCreateCmdPreRun has already refused an id that is not
  // a valid UUID.
  spec->set_id(*utils::ParseUUID(opts.id));
  for (const std::string& gpu : opts.gpu_list) spec->add_gpu(gpu);
  spec->mutable_attribute()->Add(opts.attr_list.begin(), opts.attr_list.end());

  std::unique_ptr<utils::AgentClient> client;
  if (Status s = utils::CallAgent(*opts.agent, &client, &agent::GPUWatchSvc::GPUWatchCreate, req,
                                  "Creating GPU watch failed");
      !s.ok()) {
    return s;
  }
  cmd.out() << "GPU watch " << opts.id << " created successfully\n";
  return {};
}

Status gpuWatchDeleteCmdHandler(Command& cmd, const Args& args, WatchOptions& opts) {
  if (Status s = utils::BeginHandler(cmd, args); !s.ok()) return s;
  // Delete has no separate check registered, so the id is validated here, after BeginHandler. This
  // must stay ahead of the ParseUUID dereference below.
  if (Status s = utils::IsUUIDValid(opts.id); !s.ok()) return s;
  zelgpu::GPUWatchDeleteRequest req;
  req.add_id(*utils::ParseUUID(opts.id));

  std::unique_ptr<utils::AgentClient> client;
  if (Status s = utils::CallAgent(*opts.agent, &client, &agent::GPUWatchSvc::GPUWatchDelete, req,
                                  "Deleting GPU watch failed");
      !s.ok()) {
    return s;
  }
  cmd.out() << "GPU watch " << opts.id << " deleted successfully\n";
  return {};
}

// The frame of the three show handlers: the watches of the reply, or the
// error to return. An id flag given (even empty) selects one watch.
Status GetWatches(Command& cmd, const Args& args, const WatchOptions& opts,
                  std::unique_ptr<utils::AgentClient>* client,
                  agent::Owned<zelgpu::GPUWatchGetResponse>* reply) {
  if (Status s = utils::BeginHandler(cmd, args); !s.ok()) return s;
  zelgpu::GPUWatchGetRequest req;
  // The test is whether the flag was given, not whether its text is empty: an empty id given
  // explicitly goes through validation instead of quietly listing every watch. Without the flag
  // the request holds no id.
  if (cmd.Given("id")) {
    if (Status s = utils::IsUUIDValid(opts.id); !s.ok()) return s;
    req.add_id(*utils::ParseUUID(opts.id));
  }
  // Client and reply are both owned by the calling handler, so the client stays alive while the
  // handler prints from the reply.
  return utils::CallAgent(*opts.agent, client, &agent::GPUWatchSvc::GPUWatchGet, req,
                          "Getting GPU watch failed", reply);
}

void PrintCount(std::ostream& out, int n) { out << "\nNo. of GPU watch objects : " << n << "\n\n"; }

Status gpuWatchShowCmdHandler(Command& cmd, const Args& args, WatchOptions& opts) {
  std::unique_ptr<utils::AgentClient> client;
  agent::Owned<zelgpu::GPUWatchGetResponse> reply;
  if (Status s = GetWatches(cmd, args, opts, &client, &reply); !s.ok()) return s;

  std::ostream& out = cmd.out();
  const auto& watches = reply->response();
  // The output forms exclude each other in this order: yaml wins over json, and either one wins
  // over status, which only chooses between the two text listings. The yaml and json forms leave
  // out the count line, which would not belong to the document.
  if (cmd.Given("yaml")) {
    printGPUWatchYaml(out, watches);
  } else if (cmd.Given("json")) {
    printGPUWatchJsonList(out, watches);
  } else {
    bool status = cmd.Given("status");
    for (const zelgpu::GPUWatch& watch : watches) {
      if (status) {
        printGPUWatchStatus(out, watch, true);
      } else {
        printGPUWatchSpec(out, watch, true);
      }
    }
    PrintCount(out, watches.size());
  }
  return {};
}

Status gpuWatchAllShowCmdHandler(Command& cmd, const Args& args, WatchOptions& opts) {
  std::unique_ptr<utils::AgentClient> client;
  agent::Owned<zelgpu::GPUWatchGetResponse> reply;
  if (Status s = GetWatches(cmd, args, opts, &client, &reply); !s.ok()) return s;

  std::ostream& out = cmd.out();
  // The three sections of a watch are printed with standalone false, so the spec and status parts
  // omit their closing rule and the statistics part ends the whole block with one. The count
  // follows once, after the last watch.
  for (const zelgpu::GPUWatch& watch : reply->response()) {
    printGPUWatchSpec(out, watch, false);
    printGPUWatchStatus(out, watch, false);
    printGPUWatchStats(out, watch, false);
  }
  PrintCount(out, reply->response_size());
  return {};
}

Status gpuWatchStatsShowCmdHandler(Command& cmd, const Args& args, WatchOptions& opts) {
  std::unique_ptr<utils::AgentClient> client;
  agent::Owned<zelgpu::GPUWatchGetResponse> reply;
  if (Status s = GetWatches(cmd, args, opts, &client, &reply); !s.ok()) return s;

  std::ostream& out = cmd.out();
  // Here each block stands alone, so it names its watch id itself.
  for (const zelgpu::GPUWatch& watch : reply->response()) printGPUWatchStats(out, watch, true);
  PrintCount(out, reply->response_size());
  return {};
}

Status gpuWatchSubscribeCmdHandler(Command& cmd, const Args& args, WatchOptions& opts) {
  if (Status s = utils::BeginHandler(cmd, args); !s.ok()) return s;
  zelgpu::GPUWatchSubscribeRequest req;
  // The ids come from watch_list, which the subscribe check built; opts.id still holds the unsplit
  // text and is not used here.
  for (const std::string& id : opts.watch_list) req.add_id(id);

  std::unique_ptr<utils::AgentClient> client;
  if (Status s = utils::ConnectAgent(*opts.agent, &client); !s.ok()) return s;
  agent::GPUWatchSvc svc(client->conn());
  // The first callback opens the stream on the context it is handed, and the second prints one
  // watch as a standalone statistics block. Both svc and req are captured by reference, so they
  // must remain alive until FollowStream returns, as these locals do.
  StreamEnd end = FollowStream(
      client->NewCallContext(), cmd.out(),
      [&](grpc::ClientContext* ctx) { return svc.GPUWatchSubscribe(ctx, req); },
      [](std::ostream& out, const zelgpu::GPUWatch& watch) {
        printGPUWatchStats(out, watch, true);
      });
  // Two failures are told apart: a stream that did not open goes through CallFailed, while one
  // that opened and later ended with an error is reported with its status text. A stream that ends
  // with an OK status makes the command succeed.
  if (!end.opened) return utils::CallFailed("GPU watch subscribe failed", end.status);
  if (!end.status.ok()) {
    return Status::Error("GPU watch subscribe failed, err. " + agent::StatusText(end.status) +
                         "\n");
  }
  return {};
}

// The default is an empty text, which a user can also type, so code that must know whether the
// flag was used asks Given("id"). The flag is optional unless the caller marks it required
// afterwards.
void AddIdFlag(Command& cmd, WatchOptions& opts, const char* help = "Specify GPU watch id") {
  cmd.Flags().String("id", 'i', &opts.id, "", help);
}

// A flag tested for being given; its value is never read.
void AddPresenceFlag(Command& cmd, const char* name, const char* help) {
  // With a null target there is nowhere to store the value, so handlers must ask Given for these
  // flags. By that test, a flag given explicitly as false would still count as given.
  cmd.Flags().Bool(name, '\0', nullptr, false, help);
}

}  // namespace

void RegisterGPUWatchCommands(Command& show, Command& debug_create, Command& debug_delete,
                              Command& debug_gpu_watch, const AgentRef& agent) {
  // All the commands below share this one object. The flags receive raw addresses inside it, so it
  // has to outlive this function; the shared pointer handed to each Bind is what carries it on.
  // Sharing works because a tree is meant to run one command line once.
  auto opts = std::make_shared<WatchOptions>();
  opts->agent = agent;

  Command& create =
      debug_create.AddCommand("gpu-watch", "create GPU watch", "create GPU watch object");
  create.SetCheck(Bind(opts, gpuWatchCreateCmdPreRun));
  create.SetHandler(Bind(opts, gpuWatchCreateCmdHandler));
  AddIdFlag(create, *opts);
  create.Flags()
      .String("gpu", 'g', &opts->gpus, "", "Specify comma separated list of GPUs to watch")
      .MarkRequired();
  create.Flags()
      .String("attr", 'a', &opts->attrs, "",
              "Specify comma separated list of attributes to watch (gpu-clock, memory-clock, "
              "memory-temp, gpu-temp, power-usage, ecc-total, pcie-bandwidth, gpu-util, "
              "memory-usage, ecc-count, zlk-tx, zlk-throughput)")
      .MarkRequired();
  // AddIdFlag returns nothing, so the flag is looked up again by name to make it required.
  create.LookupFlag("id")->MarkRequired();

  Command& remove =
      debug_delete.AddCommand("gpu-watch", "delete GPU watch", "delete GPU watch object");
  remove.SetHandler(Bind(opts, gpuWatchDeleteCmdHandler));
  AddIdFlag(remove, *opts);
  remove.LookupFlag("id")->MarkRequired();

  Command& watch = show.AddCommand("gpu-watch", "show GPU watch object");
  // This command has a handler of its own as well as the subcommands all and statistics. The flags
  // status, yaml and json are registered on it alone; each subcommand registers its own id flag.
  watch.SetHandler(Bind(opts, gpuWatchShowCmdHandler));
  AddIdFlag(watch, *opts);
  AddPresenceFlag(watch, "status", "Show GPU watch status");
  AddPresenceFlag(watch, "yaml", "Output in yaml");
  AddPresenceFlag(watch, "json", "Output in json");

  Command& all = watch.AddCommand("all", "show all GPU watch object");
  all.SetHandler(Bind(opts, gpuWatchAllShowCmdHandler));
  AddIdFlag(all, *opts);

  Command& stats = watch.AddCommand("statistics", "show GPU watch statistics");
  stats.SetHandler(Bind(opts, gpuWatchStatsShowCmdHandler));
  AddIdFlag(stats, *opts);

  Command& subscribe = debug_gpu_watch.AddCommand("subscribe", "subscribe to GPU watch objects");
  // The check fills watch_list from the id text before the handler builds its request, so the two
  // must be registered together.
  subscribe.SetCheck(Bind(opts, gpuWatchSubscribeCmdPreRun));
  subscribe.SetHandler(Bind(opts, gpuWatchSubscribeCmdHandler));
  AddIdFlag(subscribe, *opts, "Specify comma separated list of GPU watch ids to subscribe");
  subscribe.LookupFlag("id")->MarkRequired();
}

}  // namespace corvadm::cmd
