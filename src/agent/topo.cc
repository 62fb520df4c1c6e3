/*
 * Hands the request to UnaryCall with the base class's channel, the full gRPC method path and the
 * caller's context.
 */
#include "agent/topo.h"

namespace agent {

Result<zelgpu::DeviceTopologyGetResponse> TopoSvc::DeviceTopologyGet(
    grpc::ClientContext* ctx, const zelgpu::DeviceTopologyGetRequest& req) const {
  return UnaryCall<zelgpu::DeviceTopologyGetResponse>(
      channel(), "/zelgpu.TopoSvc/DeviceTopologyGet", ctx, req);
}

}  // namespace agent
