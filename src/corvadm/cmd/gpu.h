// The GPU show commands and their JSON output records.
#pragma once

#include <iosfwd>
#include <string>

#include "gpu.pb.h"
#include "wire/json.h"

namespace corvadm::cmd {

// The JSON objects of the lists: ShadowGPU (Id text, then the fields of the
// spec, status and stats at the top level), ShadowGPUComputePartition and
// ShadowGPUCPEREntry.
wire::Json NewGPU(const zelgpu::GPU& gpu);
wire::Json NewGPUComputePartition(const zelgpu::GPUComputePartition& partition);
wire::Json NewCPER(const zelgpu::GPUCPEREntry& entry);

// Table rows and head.
void printGPUPartitions(std::ostream& out, const zelgpu::GPUComputePartition& partition);
void printGPUCPEREntries(std::ostream& out, const zelgpu::GPUCPEREntry& entry);
void printGPUBadPageHeader(std::ostream& out);

}  // namespace corvadm::cmd
