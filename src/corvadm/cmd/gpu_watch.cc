// The GPU watch commands: debug create gpu-watch, debug delete gpu-watch,
// show gpu-watch (all, statistics) and debug gpu-watch subscribe.
#include <ostream>
#include <string>
#include <vector>

#include "agent/gpu_watch.h"
#include "corvadm/cmd/commands.h"
#include "corvadm/cmd/gpu_watch_print.h"
#include "corvadm/cmd/subscribe.h"
#include "corvadm/utils/client.h"
#include "corvadm/utils/format.h"
#include "corvadm/utils/ids.h"
#include "corvadm/utils/utils.h"

namespace corvadm::cmd {
namespace {

using cli::Command;
using cli::Status;
using Args = std::vector<std::string>;

// The flag values; the watch commands share the one id text.
std::string watchId;
std::string watchGPUs;
std::string watchAttrs;

// What the argument checks build for their handlers.
std::vector<std::string> gpuList;    // create: GPU identifiers
std::vector<int> attrList;           // create: GPUWatchAttrId values
std::vector<std::string> watchList;  // subscribe: watch identifiers

// Every value from first to last, in order.
std::vector<int> Range(int first, int last) {
  std::vector<int> ids;
  for (int id = first; id <= last; ++id) ids.push_back(id);
  return ids;
}

struct AttrWord {
  const char* word;
  std::vector<int> ids;
};

// The attribute words of --attr and the values each one adds, in order.
const AttrWord kAttrWords[] = {
    {"gpu-clock", {zelgpu::GPU_WATCH_ATTR_ID_GPU_CLOCK}},
    {"memory-clock", {zelgpu::GPU_WATCH_ATTR_ID_MEM_CLOCK}},
    {"memory-temp", {zelgpu::GPU_WATCH_ATTR_ID_MEMORY_TEMP}},
    {"gpu-temp", {zelgpu::GPU_WATCH_ATTR_ID_GPU_TEMP}},
    {"power-usage", {zelgpu::GPU_WATCH_ATTR_ID_POWER_USAGE}},
    {"gpu-util", {zelgpu::GPU_WATCH_ATTR_ID_GPU_UTIL}},
    {"memory-usage", {zelgpu::GPU_WATCH_ATTR_ID_GPU_MEMORY_USAGE}},
    {"ecc-total",
     {zelgpu::GPU_WATCH_ATTR_ID_ECC_CORRECT_TOTAL, zelgpu::GPU_WATCH_ATTR_ID_ECC_UNCORRECT_TOTAL}},
    // The correctable and uncorrectable counts of every block.
    {"ecc-count",
     Range(zelgpu::GPU_WATCH_ATTR_ID_ECC_SDMA_CE, zelgpu::GPU_WATCH_ATTR_ID_ECC_MPIO_UE)},
    // NOP, request, response and beats, each for link 0 then link 1.
    {"zlk-tx",
     {zelgpu::GPU_WATCH_ATTR_ID_ZLK_0_NOP_TX, zelgpu::GPU_WATCH_ATTR_ID_ZLK_1_NOP_TX,
      zelgpu::GPU_WATCH_ATTR_ID_ZLK_0_REQ_TX, zelgpu::GPU_WATCH_ATTR_ID_ZLK_1_REQ_TX,
      zelgpu::GPU_WATCH_ATTR_ID_ZLK_0_RESP_TX, zelgpu::GPU_WATCH_ATTR_ID_ZLK_1_RESP_TX,
      zelgpu::GPU_WATCH_ATTR_ID_ZLK_0_BEATS_TX, zelgpu::GPU_WATCH_ATTR_ID_ZLK_1_BEATS_TX}},
    {"zlk-throughput",
     Range(zelgpu::GPU_WATCH_ATTR_ID_ZLK_0_THRPUT, zelgpu::GPU_WATCH_ATTR_ID_ZLK_5_THRPUT)},
    {"pcie-bandwidth", {zelgpu::GPU_WATCH_ATTR_ID_PCIE_BANDWIDTH}},
};

// Appends the values of one attribute word (lowered, nothing else); false
// for a word that is not in the table.
bool AppendAttrs(const std::string& word, std::vector<int>* ids) {
  for (const AttrWord& entry : kAttrWords) {
    if (word == entry.word) {
      ids->insert(ids->end(), entry.ids.begin(), entry.ids.end());
      return true;
    }
  }
  return false;
}

Status gpuWatchCreateCmdPreRun(Command&, const Args&) {
  if (Status s = utils::IsUUIDValid(watchId); !s.ok()) return s;
  if (Status s = utils::ParseIdList(watchGPUs, &gpuList); !s.ok()) return s;
  for (const std::string& piece : utils::SplitAtCommas(watchAttrs)) {
    if (!AppendAttrs(utils::ToLowerAscii(piece), &attrList)) {
      return Status::Error("Invalid GPU watch attribute specified");
    }
  }
  return {};
}

Status gpuWatchSubscribeCmdPreRun(Command&, const Args&) {
  return utils::ParseIdList(watchId, &watchList);
}

Status gpuWatchCreateCmdHandler(Command& cmd, const Args& args) {
  if (Status s = utils::BeginHandler(cmd, args); !s.ok()) return s;
  zelgpu::GPUWatchRequest req;
  zelgpu::GPUWatchSpec* spec = req.add_spec();
  spec->set_id(*utils::ParseUUID(watchId));
  for (const std::string& gpu : gpuList) spec->add_gpu(gpu);
  spec->mutable_attribute()->Add(attrList.begin(), attrList.end());

  std::unique_ptr<utils::AgentClient> client;
  if (Status s = utils::CallAgent(&client, &agent::GPUWatchSvc::GPUWatchCreate, req,
                                  "Creating GPU watch failed");
      !s.ok()) {
    return s;
  }
  cmd.out() << "GPU watch " << watchId << " created successfully\n";
  return {};
}

Status gpuWatchDeleteCmdHandler(Command& cmd, const Args& args) {
  if (Status s = utils::BeginHandler(cmd, args); !s.ok()) return s;
  if (Status s = utils::IsUUIDValid(watchId); !s.ok()) return s;
  zelgpu::GPUWatchDeleteRequest req;
  req.add_id(*utils::ParseUUID(watchId));

  std::unique_ptr<utils::AgentClient> client;
  if (Status s = utils::CallAgent(&client, &agent::GPUWatchSvc::GPUWatchDelete, req,
                                  "Deleting GPU watch failed");
      !s.ok()) {
    return s;
  }
  cmd.out() << "GPU watch " << watchId << " deleted successfully\n";
  return {};
}

// The frame of the three show handlers: the watches of the reply, or the
// error to return. An id flag given (even empty) selects one watch.
Status GetWatches(Command& cmd, const Args& args, std::unique_ptr<utils::AgentClient>* client,
                  agent::Owned<zelgpu::GPUWatchGetResponse>* reply) {
  if (Status s = utils::BeginHandler(cmd, args); !s.ok()) return s;
  zelgpu::GPUWatchGetRequest req;
  if (cmd.Given("id")) {
    if (Status s = utils::IsUUIDValid(watchId); !s.ok()) return s;
    req.add_id(*utils::ParseUUID(watchId));
  }
  return utils::CallAgent(client, &agent::GPUWatchSvc::GPUWatchGet, req,
                          "Getting GPU watch failed", reply);
}

void PrintCount(std::ostream& out, int n) { out << "\nNo. of GPU watch objects : " << n << "\n\n"; }

Status gpuWatchShowCmdHandler(Command& cmd, const Args& args) {
  std::unique_ptr<utils::AgentClient> client;
  agent::Owned<zelgpu::GPUWatchGetResponse> reply;
  if (Status s = GetWatches(cmd, args, &client, &reply); !s.ok()) return s;

  std::ostream& out = cmd.out();
  const auto& watches = reply->response();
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

Status gpuWatchAllShowCmdHandler(Command& cmd, const Args& args) {
  std::unique_ptr<utils::AgentClient> client;
  agent::Owned<zelgpu::GPUWatchGetResponse> reply;
  if (Status s = GetWatches(cmd, args, &client, &reply); !s.ok()) return s;

  std::ostream& out = cmd.out();
  for (const zelgpu::GPUWatch& watch : reply->response()) {
    printGPUWatchSpec(out, watch, false);
    printGPUWatchStatus(out, watch, false);
    printGPUWatchStats(out, watch, false);
  }
  PrintCount(out, reply->response_size());
  return {};
}

Status gpuWatchStatsShowCmdHandler(Command& cmd, const Args& args) {
  std::unique_ptr<utils::AgentClient> client;
  agent::Owned<zelgpu::GPUWatchGetResponse> reply;
  if (Status s = GetWatches(cmd, args, &client, &reply); !s.ok()) return s;

  std::ostream& out = cmd.out();
  for (const zelgpu::GPUWatch& watch : reply->response()) printGPUWatchStats(out, watch, true);
  PrintCount(out, reply->response_size());
  return {};
}

Status gpuWatchSubscribeCmdHandler(Command& cmd, const Args& args) {
  if (Status s = utils::BeginHandler(cmd, args); !s.ok()) return s;
  zelgpu::GPUWatchSubscribeRequest req;
  for (const std::string& id : watchList) req.add_id(id);

  std::unique_ptr<utils::AgentClient> client;
  if (Status s = utils::ConnectAgent(&client); !s.ok()) return s;
  agent::GPUWatchSvc svc(client->conn());
  StreamEnd end = FollowStream(
      client->NewCallContext(), cmd.out(),
      [&](grpc::ClientContext* ctx) { return svc.GPUWatchSubscribe(ctx, req); },
      [](std::ostream& out, const zelgpu::GPUWatch& watch) {
        printGPUWatchStats(out, watch, true);
      });
  if (!end.opened) return utils::CallFailed("GPU watch subscribe failed", end.status);
  if (!end.status.ok()) {
    return Status::Error("GPU watch subscribe failed, err. " + agent::StatusText(end.status) +
                         "\n");
  }
  return {};
}

void AddIdFlag(Command& cmd, const char* help = "Specify GPU watch id") {
  cmd.Flags().String("id", 'i', &watchId, "", help);
}

// A flag tested for being given; its value is never read.
void AddPresenceFlag(Command& cmd, const char* name, const char* help) {
  cmd.Flags().Bool(name, '\0', nullptr, false, help);
}

}  // namespace

void RegisterGPUWatchCommands(Command& show, Command& debug_create, Command& debug_delete,
                              Command& debug_gpu_watch) {
  Command& create =
      debug_create.AddCommand("gpu-watch", "create GPU watch", "create GPU watch object");
  create.SetCheck(gpuWatchCreateCmdPreRun);
  create.SetHandler(gpuWatchCreateCmdHandler);
  AddIdFlag(create);
  create.Flags()
      .String("gpu", 'g', &watchGPUs, "", "Specify comma separated list of GPUs to watch")
      .MarkRequired();
  create.Flags()
      .String("attr", 'a', &watchAttrs, "",
              "Specify comma separated list of attributes to watch (gpu-clock, memory-clock, "
              "memory-temp, gpu-temp, power-usage, ecc-total, pcie-bandwidth, gpu-util, "
              "memory-usage, ecc-count, zlk-tx, zlk-throughput)")
      .MarkRequired();
  create.LookupFlag("id")->MarkRequired();

  Command& remove =
      debug_delete.AddCommand("gpu-watch", "delete GPU watch", "delete GPU watch object");
  remove.SetHandler(gpuWatchDeleteCmdHandler);
  AddIdFlag(remove);
  remove.LookupFlag("id")->MarkRequired();

  Command& watch = show.AddCommand("gpu-watch", "show GPU watch object");
  watch.SetHandler(gpuWatchShowCmdHandler);
  AddIdFlag(watch);
  AddPresenceFlag(watch, "status", "Show GPU watch status");
  AddPresenceFlag(watch, "yaml", "Output in yaml");
  AddPresenceFlag(watch, "json", "Output in json");

  Command& all = watch.AddCommand("all", "show all GPU watch object");
  all.SetHandler(gpuWatchAllShowCmdHandler);
  AddIdFlag(all);

  Command& stats = watch.AddCommand("statistics", "show GPU watch statistics");
  stats.SetHandler(gpuWatchStatsShowCmdHandler);
  AddIdFlag(stats);

  Command& subscribe = debug_gpu_watch.AddCommand("subscribe", "subscribe to GPU watch objects");
  subscribe.SetCheck(gpuWatchSubscribeCmdPreRun);
  subscribe.SetHandler(gpuWatchSubscribeCmdHandler);
  AddIdFlag(subscribe, "Specify comma separated list of GPU watch ids to subscribe");
  subscribe.LookupFlag("id")->MarkRequired();
}

}  // namespace corvadm::cmd
