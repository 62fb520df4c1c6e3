/*
 * Fills a FakeAgent's script with one fixed answer per method, taken from a Scenario or, for
 * methods that change something, from a default response. Because the answers are fixed, an update
 * or reset does not alter what a later get returns.
 */
#include "fakes/agent/scenario.h"

#include "types.pb.h"

namespace fake {

// The records are encoded during this call, so the scenario need not outlive it and later edits to
// it have no effect. Scripting again replaces the earlier answers of these methods.
void Serve(FakeAgent* agent, const Scenario& s) {
  agent->Script("/zelgpu.GPUSvc/GPUGet", Reply(s.gpus));
  agent->Script("/zelgpu.GPUSvc/GPUUpdate", Reply(zelgpu::GPUUpdateResponse()));
  agent->Script("/zelgpu.GPUSvc/GPUComputePartitionSet",
                Reply(zelgpu::GPUComputePartitionSetResponse()));
  agent->Script("/zelgpu.GPUSvc/GPUComputePartitionGet", Reply(s.compute_partitions));
  agent->Script("/zelgpu.GPUSvc/GPUMemoryPartitionSet",
                Reply(zelgpu::GPUMemoryPartitionSetResponse()));
  agent->Script("/zelgpu.GPUSvc/GPUMemoryPartitionGet", Reply(s.memory_partitions));
  agent->Script("/zelgpu.GPUSvc/GPUCPERGet", Reply(s.cper));
  agent->Script("/zelgpu.GPUSvc/GPUReset", Reply(zelgpu::GPUResetResponse()));
  // Unlike the two subscriptions below, this stream has no ThenHang, so it ends with OK after its
  // last item.
  agent->Script("/zelgpu.DebugGPUSvc/GPUBadPageGet", StreamOf(s.bad_pages));
  agent->Script("/zelgpu.GPUWatchSvc/GPUWatchCreate", Reply(zelgpu::GPUWatchResponse()));
  agent->Script("/zelgpu.GPUWatchSvc/GPUWatchDelete", Reply(zelgpu::GPUWatchDeleteResponse()));
  agent->Script("/zelgpu.GPUWatchSvc/GPUWatchGet", Reply(s.watches));
  agent->Script("/zelgpu.GPUWatchSvc/GPUWatchSubscribe", StreamOf(s.watch_updates).ThenHang());
  agent->Script("/zelgpu.EventSvc/EventGet", Reply(s.events));
  agent->Script("/zelgpu.EventSvc/EventSubscribe", StreamOf(s.event_updates).ThenHang());
  agent->Script("/zelgpu.DebugEventSvc/EventGen", Reply(zelgpu::EventGenResponse()));
  agent->Script("/zelgpu.TopoSvc/DeviceTopologyGet", Reply(s.topology));
  agent->Script("/zelgpu.DebugSvc/TraceUpdate", Reply(zelgpu::TraceResponse()));
  agent->Script("/zelgpu.DebugSvc/TraceFlush", Reply(types::Empty()));
  agent->Script("/zelgpu.DebugSvc/TraceGet", Reply(s.trace));
  agent->Script("/zelgpu.DebugSvc/VersionGet", Reply(s.version));
}

}  // namespace fake
