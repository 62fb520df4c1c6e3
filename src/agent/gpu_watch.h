// Client of GPUWatchSvc: create, delete and read GPU watches, and follow them
// as a server stream. The client holds the caller's channel and nothing else.
#pragma once

#include <memory>

#include "agent/rpc.h"
#include "gpu_watch.pb.h"

namespace agent {

using GPUWatchSubscribeStream = ServerStream<zelgpu::GPUWatch>;

class GPUWatchSvc : public ServiceClient {
 public:
  using ServiceClient::ServiceClient;

  Result<zelgpu::GPUWatchResponse> GPUWatchCreate(grpc::ClientContext* ctx,
                                                  const zelgpu::GPUWatchRequest& req) const;
  Result<zelgpu::GPUWatchDeleteResponse> GPUWatchDelete(
      grpc::ClientContext* ctx, const zelgpu::GPUWatchDeleteRequest& req) const;
  Result<zelgpu::GPUWatchGetResponse> GPUWatchGet(grpc::ClientContext* ctx,
                                                  const zelgpu::GPUWatchGetRequest& req) const;
  Result<GPUWatchSubscribeStream> GPUWatchSubscribe(
      grpc::ClientContext* ctx, const zelgpu::GPUWatchSubscribeRequest& req) const;
};

}  // namespace agent
