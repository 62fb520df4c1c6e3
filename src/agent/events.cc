/*
 * Sends event queries and event generation as unary calls and opens subscriptions as server
 * streams, all on the caller's channel.
 */
#include "agent/events.h"

namespace agent {

Result<zelgpu::EventResponse> EventSvc::EventGet(grpc::ClientContext* ctx,
                                                 const zelgpu::EventRequest& req) const {
  return UnaryCall<zelgpu::EventResponse>(channel(), "/zelgpu.EventSvc/EventGet", ctx, req);
}

// A successful Result shows only that the request was encoded and the call started; a refusal by
// the agent appears at the first Recv.
Result<EventSubscribeStream> EventSvc::EventSubscribe(
    grpc::ClientContext* ctx, const zelgpu::EventSubscribeRequest& req) const {
  return OpenStream<zelgpu::Event>(channel(), "/zelgpu.EventSvc/EventSubscribe", ctx, req);
}

Result<zelgpu::EventGenResponse> DebugEventSvc::EventGen(
    grpc::ClientContext* ctx, const zelgpu::EventGenRequest& req) const {
  return UnaryCall<zelgpu::EventGenResponse>(channel(), "/zelgpu.DebugEventSvc/EventGen",
                                             ctx, req);
}

}  // namespace agent
