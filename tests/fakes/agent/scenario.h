// The records of a realistic simulated host: eight fully populated GPUs with
// their partitions, CPER records and bad pages, two watches, recorded events,
// the device topology, trace settings and a version. Tests, the simulated
// agent and benchmarks build their data from here.
#pragma once

#include <string>
#include <vector>

#include "debug.pb.h"
#include "events.pb.h"
#include "fakes/agent/fake_agent.h"
#include "gpu.pb.h"
#include "gpu_watch.pb.h"
#include "topo.pb.h"

namespace fake {

// The 16-byte identifier of GPU i (0 to 255) and of watch i.
std::string GPUId(int i);
std::string WatchId(int i);

// GPU i with every part filled in: configuration, status (all sub-records)
// and statistics.
zelgpu::GPU MakeGPU(int i);
std::vector<zelgpu::GPU> MakeGPUs(int n);

struct Scenario {
  zelgpu::GPUGetResponse gpus;
  zelgpu::GPUComputePartitionGetResponse compute_partitions;
  zelgpu::GPUMemoryPartitionGetResponse memory_partitions;
  zelgpu::GPUCPERGetResponse cper;
  std::vector<zelgpu::GPUBadPageGetResponse> bad_pages;  // the stream's messages
  zelgpu::GPUWatchGetResponse watches;
  std::vector<zelgpu::GPUWatch> watch_updates;  // streamed to subscribers
  zelgpu::EventResponse events;
  std::vector<zelgpu::Event> event_updates;  // streamed to subscribers
  zelgpu::DeviceTopologyGetResponse topology;
  zelgpu::TraceGetResponse trace;
  zelgpu::VersionGetResponse version;
};

// The default host: `gpus` GPUs (8 unless told otherwise; at least 1).
Scenario HostScenario(int gpus = 8);

// Scripts every method of the agent with the scenario's records; changes
// succeed with API_STATUS_OK, subscriptions send their updates and then stay
// open until cancelled.
void Serve(FakeAgent* agent, const Scenario& s);

}  // namespace fake
