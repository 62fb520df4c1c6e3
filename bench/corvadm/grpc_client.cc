// The baselines of the corvadm benchmark: the smallest gRPC client that makes
// the call of "corvadm show gpu" (GPUGet with an empty request) over the
// same kind of channel and discards the reply; with --decode it also decodes
// the reply with stock protobuf, as a client built on the stock generated
// code does.
//
//   bench_grpc_client unix:/path/agent.sock [--decode]
#include <grpcpp/create_channel.h>
#include <grpcpp/generic/generic_stub.h>
#include <grpcpp/impl/codegen/client_unary_call.h>
#include <grpcpp/impl/codegen/proto_buffer_reader.h>
#include <grpcpp/security/credentials.h>
#include <grpcpp/support/byte_buffer.h>
#include <grpcpp/support/channel_arguments.h>

#include <chrono>
#include <cstdio>
#include <cstring>

#include "gpu.pb.h"

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3 || (argc == 3 && std::strcmp(argv[2], "--decode") != 0)) {
    std::fprintf(stderr, "usage: bench_grpc_client TARGET [--decode]\n");
    return 2;
  }
  grpc::ChannelArguments args;
  args.SetMaxReceiveMessageSize(2147483646);
  auto channel = grpc::CreateCustomChannel(argv[1], grpc::InsecureChannelCredentials(), args);
  if (!channel->WaitForConnected(std::chrono::system_clock::now() + std::chrono::seconds(5))) {
    std::fprintf(stderr, "connect failed\n");
    return 1;
  }
  grpc::ClientContext ctx;
  // The empty request: one empty slice (a buffer without slices is no message).
  grpc::Slice empty("", 0);
  grpc::ByteBuffer request(&empty, 1), reply;
  const grpc::internal::RpcMethod method("/zelgpu.GPUSvc/GPUGet",
                                         grpc::internal::RpcMethod::NORMAL_RPC);
  grpc::Status status =
      grpc::internal::BlockingUnaryCall(channel.get(), method, &ctx, request, &reply);
  if (!status.ok()) {
    std::fprintf(stderr, "call failed: %s\n", status.error_message().c_str());
    return 1;
  }
  if (argc == 3) {
    zelgpu::GPUGetResponse decoded;
    grpc::ProtoBufferReader reader(&reply);
    if (!decoded.ParseFromZeroCopyStream(&reader)) {
      std::fprintf(stderr, "reply does not parse\n");
      return 1;
    }
  }
  return 0;
}
