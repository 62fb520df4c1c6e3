// Clients of the GPU services: GPUSvc (unary) and DebugGPUSvc (the bad-page
// stream). A client holds the caller's channel and nothing else; it can be made
// anew for every call and leaves the channel open when dropped.
#pragma once

#include <memory>

#include "agent/rpc.h"
#include "gpu.pb.h"

namespace agent {

class GPUSvc : public ServiceClient {
 public:
  using ServiceClient::ServiceClient;

  Result<zelgpu::GPUGetResponse> GPUGet(grpc::ClientContext* ctx,
                                        const zelgpu::GPUGetRequest& req) const;
  Result<zelgpu::GPUUpdateResponse> GPUUpdate(grpc::ClientContext* ctx,
                                              const zelgpu::GPUUpdateRequest& req) const;
  Result<zelgpu::GPUComputePartitionSetResponse> GPUComputePartitionSet(
      grpc::ClientContext* ctx, const zelgpu::GPUComputePartitionSetRequest& req) const;
  Result<zelgpu::GPUComputePartitionGetResponse> GPUComputePartitionGet(
      grpc::ClientContext* ctx, const zelgpu::GPUComputePartitionGetRequest& req) const;
  Result<zelgpu::GPUMemoryPartitionSetResponse> GPUMemoryPartitionSet(
      grpc::ClientContext* ctx, const zelgpu::GPUMemoryPartitionSetRequest& req) const;
  Result<zelgpu::GPUMemoryPartitionGetResponse> GPUMemoryPartitionGet(
      grpc::ClientContext* ctx, const zelgpu::GPUMemoryPartitionGetRequest& req) const;
  Result<zelgpu::GPUCPERGetResponse> GPUCPERGet(grpc::ClientContext* ctx,
                                                const zelgpu::GPUCPERGetRequest& req) const;
  Result<zelgpu::GPUResetResponse> GPUReset(grpc::ClientContext* ctx,
                                            const zelgpu::GPUResetRequest& req) const;
};

using GPUBadPageGetStream = ServerStream<zelgpu::GPUBadPageGetResponse>;

class DebugGPUSvc : public ServiceClient {
 public:
  using ServiceClient::ServiceClient;

  Result<GPUBadPageGetStream> GPUBadPageGet(grpc::ClientContext* ctx,
                                            const zelgpu::GPUBadPageGetRequest& req) const;
};

}  // namespace agent
