// Client of DebugSvc: trace settings, log flush and the agent's version.
// Holds the caller's channel only.
#pragma once

#include <memory>

#include "agent/rpc.h"
#include "debug.pb.h"
#include "types.pb.h"

namespace agent {

class DebugSvc : public ServiceClient {
 public:
  using ServiceClient::ServiceClient;

  Result<zelgpu::TraceResponse> TraceUpdate(grpc::ClientContext* ctx,
                                            const zelgpu::TraceRequest& req) const;
  Result<types::Empty> TraceFlush(grpc::ClientContext* ctx, const types::Empty& req) const;
  Result<zelgpu::TraceGetResponse> TraceGet(grpc::ClientContext* ctx,
                                            const types::Empty& req) const;
  Result<zelgpu::VersionGetResponse> VersionGet(grpc::ClientContext* ctx,
                                                const types::Empty& req) const;
};

}  // namespace agent
