// Clients of the event services: EventSvc (query and subscription) and
// DebugEventSvc (event generation). Each holds the caller's channel only.
#pragma once

#include <memory>

#include "agent/rpc.h"
#include "events.pb.h"

namespace agent {

using EventSubscribeStream = ServerStream<zelgpu::Event>;

class EventSvc {
 public:
  explicit EventSvc(std::shared_ptr<grpc::ChannelInterface> channel)
      : channel_(std::move(channel)) {}

  Result<zelgpu::EventResponse> EventGet(grpc::ClientContext* ctx,
                                         const zelgpu::EventRequest& req) const;
  Result<EventSubscribeStream> EventSubscribe(grpc::ClientContext* ctx,
                                              const zelgpu::EventSubscribeRequest& req) const;

 private:
  std::shared_ptr<grpc::ChannelInterface> channel_;
};

class DebugEventSvc {
 public:
  explicit DebugEventSvc(std::shared_ptr<grpc::ChannelInterface> channel)
      : channel_(std::move(channel)) {}

  Result<zelgpu::EventGenResponse> EventGen(grpc::ClientContext* ctx,
                                            const zelgpu::EventGenRequest& req) const;

 private:
  std::shared_ptr<grpc::ChannelInterface> channel_;
};

}  // namespace agent
