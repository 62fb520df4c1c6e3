// Client of TopoSvc: the device topology. Holds the caller's channel only.
#pragma once

#include <memory>

#include "agent/rpc.h"
#include "topo.pb.h"

namespace agent {

class TopoSvc {
 public:
  explicit TopoSvc(std::shared_ptr<grpc::ChannelInterface> channel)
      : channel_(std::move(channel)) {}

  Result<zelgpu::DeviceTopologyGetResponse> DeviceTopologyGet(
      grpc::ClientContext* ctx, const zelgpu::DeviceTopologyGetRequest& req) const;

 private:
  std::shared_ptr<grpc::ChannelInterface> channel_;
};

}  // namespace agent
