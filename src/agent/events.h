// Clients of the event services: EventSvc (query and subscription) and
// DebugEventSvc (event generation). Each holds the caller's channel only.
#pragma once

#include <memory>

#include "agent/rpc.h"
#include "events.pb.h"

namespace agent {

using EventSubscribeStream = ServerStream<zelgpu::Event>;

class EventSvc : public ServiceClient {
 public:
  using ServiceClient::ServiceClient;

  Result<zelgpu::EventResponse> EventGet(grpc::ClientContext* ctx,
                                         const zelgpu::EventRequest& req) const;
  Result<EventSubscribeStream> EventSubscribe(grpc::ClientContext* ctx,
                                              const zelgpu::EventSubscribeRequest& req) const;
};

class DebugEventSvc : public ServiceClient {
 public:
  using ServiceClient::ServiceClient;

  Result<zelgpu::EventGenResponse> EventGen(grpc::ClientContext* ctx,
                                            const zelgpu::EventGenRequest& req) const;
};

}  // namespace agent
