// Client of TopoSvc: the device topology. Holds the caller's channel only.
#pragma once

#include <memory>

#include "agent/rpc.h"
#include "topo.pb.h"

namespace agent {

class TopoSvc : public ServiceClient {
 public:
  using ServiceClient::ServiceClient;

  Result<zelgpu::DeviceTopologyGetResponse> DeviceTopologyGet(
      grpc::ClientContext* ctx, const zelgpu::DeviceTopologyGetRequest& req) const;
};

}  // namespace agent
