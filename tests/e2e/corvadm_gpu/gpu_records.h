// The agent records behind the expected texts in fixtures/.
#pragma once

#include <string>
#include <vector>

#include "gpu.pb.h"

namespace corvadm_gpu {

inline constexpr char kIdA[] = "00112233-4455-6677-8899-aabbccddeeff";
inline constexpr char kIdB[] = "11111111-2222-3333-4444-555555555555";
inline constexpr char kIdC[] = "a0a1a2a3-b0b1-c0c1-d0d1-e0e1e2e3e4e5";

// GPU A has all three parts; GPU B only a status, whose card series is not
// valid UTF-8.
zelgpu::GPUGetResponse TwoGPUs();
// One GPU whose floats are not numbers or infinite.
zelgpu::GPUGetResponse NanGPU();
// A GPU with a short spec that kept an unknown field, a GPU of no parts,
// and a GPU with a status whose texts are not valid UTF-8 or read as other
// kinds.
zelgpu::GPUGetResponse YamlGPUs();

// A: SPX with itself; B: DPX with B and C; C: an unnamed type, no partitions.
zelgpu::GPUComputePartitionGetResponse Partitions();
zelgpu::GPUComputePartitionGetResponse YamlPartitions();

// Records of A (seven and three field identifiers, unnamed enumeration
// values), one of B, and C without records.
zelgpu::GPUCPERGetResponse CperRecords();

// Three stream messages; runs of A span the first two.
std::vector<zelgpu::GPUBadPageGetResponse> BadPages();

}  // namespace corvadm_gpu
