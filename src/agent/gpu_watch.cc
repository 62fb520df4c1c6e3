/*
 * Offers the watch calls as three unary requests and one server stream, with no record kept here
 * of the watches created. The caller must therefore keep whatever it needs to delete or read a
 * watch later.
 */
#include "agent/gpu_watch.h"

namespace agent {

Result<zelgpu::GPUWatchResponse> GPUWatchSvc::GPUWatchCreate(
    grpc::ClientContext* ctx, const zelgpu::GPUWatchRequest& req) const {
  return UnaryCall<zelgpu::GPUWatchResponse>(channel(),
                                             "/zelgpu.GPUWatchSvc/GPUWatchCreate", ctx, req);
}

Result<zelgpu::GPUWatchDeleteResponse> GPUWatchSvc::GPUWatchDelete(
    grpc::ClientContext* ctx, const zelgpu::GPUWatchDeleteRequest& req) const {
  return UnaryCall<zelgpu::GPUWatchDeleteResponse>(
      channel(), "/zelgpu.GPUWatchSvc/GPUWatchDelete", ctx, req);
}

Result<zelgpu::GPUWatchGetResponse> GPUWatchSvc::GPUWatchGet(
    grpc::ClientContext* ctx, const zelgpu::GPUWatchGetRequest& req) const {
  return UnaryCall<zelgpu::GPUWatchGetResponse>(channel(),
                                                "/zelgpu.GPUWatchSvc/GPUWatchGet", ctx, req);
}

// ctx is used again by each read's error path and by the stream's destructor, so it must stay
// alive until the stream is dropped.
Result<GPUWatchSubscribeStream> GPUWatchSvc::GPUWatchSubscribe(
    grpc::ClientContext* ctx, const zelgpu::GPUWatchSubscribeRequest& req) const {
  return OpenStream<zelgpu::GPUWatch>(channel(), "/zelgpu.GPUWatchSvc/GPUWatchSubscribe",
                                      ctx, req);
}

}  // namespace agent
