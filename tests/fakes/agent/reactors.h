// The fake agent's answers as gRPC callback reactors: one for unary methods,
// one for server streams. Both record the request first, then play the
// scripted answer; a cancelled call ends at once.
#pragma once

#include <grpcpp/support/byte_buffer.h>
#include <grpcpp/support/server_callback.h>

#include "fakes/agent/script_book.h"

namespace fake {

grpc::ServerUnaryReactor* ServeUnary(ScriptBook* book, const char* method,
                                     const grpc::ByteBuffer* request, grpc::ByteBuffer* response);

grpc::ServerWriteReactor<grpc::ByteBuffer>* ServeStream(ScriptBook* book, const char* method,
                                                        const grpc::ByteBuffer* request);

}  // namespace fake
