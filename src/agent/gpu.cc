/*
 * Maps the GPU calls onto the shared call helpers, adding only the path and the reply type. Unary
 * methods block until the reply is decoded or the call fails, and ctx is the place to set a
 * deadline. A gRPC ClientContext serves one call, so a caller that reads a partition and then sets
 * it needs two. A Result that is ok means the exchange worked; what the reply says about the
 * outcome is for the caller to check.
 */
#include "agent/gpu.h"

namespace agent {

Result<zelgpu::GPUGetResponse> GPUSvc::GPUGet(grpc::ClientContext* ctx,
                                              const zelgpu::GPUGetRequest& req) const {
  return UnaryCall<zelgpu::GPUGetResponse>(channel(), "/zelgpu.GPUSvc/GPUGet", ctx, req);
}

Result<zelgpu::GPUUpdateResponse> GPUSvc::GPUUpdate(grpc::ClientContext* ctx,
                                                    const zelgpu::GPUUpdateRequest& req) const {
  return UnaryCall<zelgpu::GPUUpdateResponse>(channel(), "/zelgpu.GPUSvc/GPUUpdate", ctx,
                                              req);
}

Result<zelgpu::GPUComputePartitionSetResponse> GPUSvc::GPUComputePartitionSet(
    grpc::ClientContext* ctx, const zelgpu::GPUComputePartitionSetRequest& req) const {
  return UnaryCall<zelgpu::GPUComputePartitionSetResponse>(
      channel(), "/zelgpu.GPUSvc/GPUComputePartitionSet", ctx, req);
}

Result<zelgpu::GPUComputePartitionGetResponse> GPUSvc::GPUComputePartitionGet(
    grpc::ClientContext* ctx, const zelgpu::GPUComputePartitionGetRequest& req) const {
  return UnaryCall<zelgpu::GPUComputePartitionGetResponse>(
      channel(), "/zelgpu.GPUSvc/GPUComputePartitionGet", ctx, req);
}

Result<zelgpu::GPUMemoryPartitionSetResponse> GPUSvc::GPUMemoryPartitionSet(
    grpc::ClientContext* ctx, const zelgpu::GPUMemoryPartitionSetRequest& req) const {
  return UnaryCall<zelgpu::GPUMemoryPartitionSetResponse>(
      channel(), "/zelgpu.GPUSvc/GPUMemoryPartitionSet", ctx, req);
}

Result<zelgpu::GPUMemoryPartitionGetResponse> GPUSvc::GPUMemoryPartitionGet(
    grpc::ClientContext* ctx, const zelgpu::GPUMemoryPartitionGetRequest& req) const {
  return UnaryCall<zelgpu::GPUMemoryPartitionGetResponse>(
      channel(), "/zelgpu.GPUSvc/GPUMemoryPartitionGet", ctx, req);
}

Result<zelgpu::GPUCPERGetResponse> GPUSvc::GPUCPERGet(grpc::ClientContext* ctx,
                                                      const zelgpu::GPUCPERGetRequest& req) const {
  return UnaryCall<zelgpu::GPUCPERGetResponse>(channel(), "/zelgpu.GPUSvc/GPUCPERGet", ctx,
                                               req);
}

// An error such as DeadlineExceeded does not tell whether the agent carried out the request, so
// check the GPU's state before sending it again.
Result<zelgpu::GPUResetResponse> GPUSvc::GPUReset(grpc::ClientContext* ctx,
                                                  const zelgpu::GPUResetRequest& req) const {
  return UnaryCall<zelgpu::GPUResetResponse>(channel(), "/zelgpu.GPUSvc/GPUReset", ctx,
                                             req);
}

// Goes to DebugGPUSvc, a different service from the methods above, as its path shows. Pages arrive
// one Recv at a time, and dropping the stream early cancels the call, so read to the end for a
// full list.
Result<GPUBadPageGetStream> DebugGPUSvc::GPUBadPageGet(
    grpc::ClientContext* ctx, const zelgpu::GPUBadPageGetRequest& req) const {
  return OpenStream<zelgpu::GPUBadPageGetResponse>(
      channel(), "/zelgpu.DebugGPUSvc/GPUBadPageGet", ctx, req);
}

}  // namespace agent
