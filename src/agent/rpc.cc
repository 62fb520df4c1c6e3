#include "agent/rpc.h"

#include <google/protobuf/message.h>
#include <grpcpp/impl/client_unary_call.h>
#include <grpcpp/impl/rpc_method.h>
#include <grpcpp/support/byte_buffer.h>
#include <grpcpp/support/sync_stream.h>

#include <iterator>
#include <string_view>
#include <vector>

#include "wire/codec.h"

namespace agent {

namespace {

using grpc::StatusCode;

// gRPC's own code names, as its error texts spell them, by code number.
constexpr const char* kCodeNames[] = {
    "OK",       "Canceled",        "Unknown",          "InvalidArgument",   "DeadlineExceeded",
    "NotFound", "AlreadyExists",   "PermissionDenied", "ResourceExhausted", "FailedPrecondition",
    "Aborted",  "OutOfRange",      "Unimplemented",    "Internal",          "Unavailable",
    "DataLoss", "Unauthenticated",
};
static_assert(std::size(kCodeNames) == StatusCode::UNAUTHENTICATED + 1);

grpc::Status EncodeFailed(const std::string& text) {
  return grpc::Status(StatusCode::INTERNAL, "grpc: error while marshaling: " + text);
}

grpc::Status DecodeFailed(const std::string& text) {
  return grpc::Status(StatusCode::INTERNAL,
                      "grpc: failed to unmarshal the received message: " + text);
}

// The request as one slice. False (with *status set) when it does not encode.
bool EncodeRequest(const google::protobuf::Message& request, grpc::ByteBuffer* out,
                   grpc::Status* status) {
  std::string bytes, error;
  if (!wire::Encode(request, &bytes, &error)) {
    *status = EncodeFailed(error);
    return false;
  }
  grpc::Slice slice(bytes);
  grpc::ByteBuffer buffer(&slice, 1);
  out->Swap(&buffer);
  return true;
}

// Decodes a received buffer: a single slice in place, several joined into
// one buffer of the whole length.
grpc::Status DecodeReply(const grpc::ByteBuffer& in, google::protobuf::Message* into) {
  std::vector<grpc::Slice> slices;
  if (!in.Dump(&slices).ok()) return DecodeFailed("unreadable message buffer");
  std::string joined;
  std::string_view bytes;
  if (slices.size() == 1) {
    bytes = std::string_view(reinterpret_cast<const char*>(slices[0].begin()), slices[0].size());
  } else {
    joined.reserve(in.Length());
    for (const grpc::Slice& s : slices) {
      joined.append(reinterpret_cast<const char*>(s.begin()), s.size());
    }
    bytes = joined;
  }
  std::string error;
  if (!wire::Decode(bytes, into, &error)) return DecodeFailed(error);
  return grpc::Status::OK;
}

}  // namespace

std::string StatusText(const grpc::Status& status) {
  // Read as a number, never matched against the enum's names: an agent may
  // send any code, and one past the names prints as gRPC prints it.
  const int code = status.error_code();
  const std::string name = code >= 0 && code < static_cast<int>(std::size(kCodeNames))
                               ? kCodeNames[code]
                               : "Code(" + std::to_string(code) + ")";
  return "rpc error: code = " + name + " desc = " + status.error_message();
}

namespace rpc {

std::unique_ptr<google::protobuf::Arena> ReplyArena() {
  google::protobuf::ArenaOptions options;
  options.start_block_size = 4096;
  options.max_block_size = 1 << 20;
  return std::make_unique<google::protobuf::Arena>(options);
}

grpc::Status Unary(grpc::ChannelInterface* channel, const char* path, grpc::ClientContext* ctx,
                   const google::protobuf::Message& request, google::protobuf::Message* reply) {
  grpc::ByteBuffer sent, received;
  grpc::Status status;
  if (!EncodeRequest(request, &sent, &status)) return status;
  const grpc::internal::RpcMethod method(path, grpc::internal::RpcMethod::NORMAL_RPC);
  status = grpc::internal::BlockingUnaryCall(channel, method, ctx, sent, &received);
  if (!status.ok()) return status;
  return DecodeReply(received, reply);
}

StreamCall::StreamCall(grpc::ClientContext* ctx, std::unique_ptr<Reader> reader)
    : ctx_(ctx), reader_(std::move(reader)) {}

Result<StreamCall> StreamCall::Open(grpc::ChannelInterface* channel, const char* path,
                                    grpc::ClientContext* ctx,
                                    const google::protobuf::Message& request) {
  grpc::ByteBuffer sent;
  grpc::Status status;
  if (!EncodeRequest(request, &sent, &status)) return Result<StreamCall>(status);
  const grpc::internal::RpcMethod method(path, grpc::internal::RpcMethod::SERVER_STREAMING);
  // Starts the call, sends the one request and closes the sending side; what
  // goes wrong on the way shows up in the first Read.
  std::unique_ptr<Reader> reader(
      grpc::internal::ClientReaderFactory<grpc::ByteBuffer>::Create(channel, method, ctx, sent));
  return Result<StreamCall>(std::unique_ptr<StreamCall>(new StreamCall(ctx, std::move(reader))));
}

StreamCall::~StreamCall() {
  if (done_) return;
  ctx_->TryCancel();
  reader_->Finish();
}

StreamCall::Next StreamCall::Read(google::protobuf::Message* item, grpc::Status* status) {
  if (done_) {
    *status = final_;
    return how_;
  }
  grpc::ByteBuffer received;
  if (!reader_->Read(&received)) {
    grpc::Status end = reader_->Finish();
    Next how = end.ok() ? Next::kEnd : Next::kError;
    return Close(how, std::move(end), status);
  }
  grpc::Status decoded = DecodeReply(received, item);
  if (decoded.ok()) return Next::kItem;
  // An item that does not decode ends the call: the agent must not go on
  // streaming to a reader that has already failed.
  ctx_->TryCancel();
  reader_->Finish();
  return Close(Next::kError, std::move(decoded), status);
}

StreamCall::Next StreamCall::Close(Next how, grpc::Status status, grpc::Status* out) {
  done_ = true;
  how_ = how;
  final_ = std::move(status);
  *out = final_;
  return how_;
}

}  // namespace rpc
}  // namespace agent
