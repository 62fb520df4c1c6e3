// The records of a realistic simulated host: eight fully populated GPUs with
// their partitions, CPER records and bad pages, two watches, recorded events,
// the device topology, trace settings and a version. The simulated agent and
// exporter, the tests and the benchmarks build their data from here.
#pragma once

#include <string>
#include <vector>

#include "debug.pb.h"
#include "events.pb.h"
#include "gpu.pb.h"
#include "gpu_watch.pb.h"
#include "topo.pb.h"

namespace sim {

// The 16-byte identifier of GPU i (0 to 255) and of watch i.
std::string GPUId(int i);
std::string WatchId(int i);

// GPU i with every part filled in: configuration, status (all sub-records)
// and statistics. Its measurements are those of GPU i % 8, so that a host of
// any size looks healthy; its identifiers and counters are its own.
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
// Its CPER records alone (HostScenario(gpus).cper).
zelgpu::GPUCPERGetResponse HostCPER(int gpus);

}  // namespace sim
