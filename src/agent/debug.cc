/*
 * Binds each DebugSvc method to its gRPC path and reply type, then leaves encoding, sending and
 * decoding to UnaryCall. The path is plain text that the compiler cannot match against the reply
 * type, so change the two together. Each reply lives on an arena of its own, which the returned
 * Result owns, so it stays valid after the client is gone.
 */
#include "agent/debug.h"

namespace agent {

Result<zelgpu::TraceResponse> DebugSvc::TraceUpdate(grpc::ClientContext* ctx,
                                                    const zelgpu::TraceRequest& req) const {
  return UnaryCall<zelgpu::TraceResponse>(channel(), "/zelgpu.DebugSvc/TraceUpdate", ctx,
                                          req);
}

Result<types::Empty> DebugSvc::TraceFlush(grpc::ClientContext* ctx,
                                          const types::Empty& req) const {
  return UnaryCall<types::Empty>(channel(), "/zelgpu.DebugSvc/TraceFlush", ctx, req);
}

Result<zelgpu::TraceGetResponse> DebugSvc::TraceGet(grpc::ClientContext* ctx,
                                                    const types::Empty& req) const {
  return UnaryCall<zelgpu::TraceGetResponse>(channel(), "/zelgpu.DebugSvc/TraceGet", ctx,
                                             req);
}

Result<zelgpu::VersionGetResponse> DebugSvc::VersionGet(grpc::ClientContext* ctx,
                                                        const types::Empty& req) const {
  return UnaryCall<zelgpu::VersionGetResponse>(channel(), "/zelgpu.DebugSvc/VersionGet",
                                               ctx, req);
}

}  // namespace agent
