// The call plumbing that every client of the agent API shares: unary calls and
// server streams over raw byte buffers, with our own wire codec on both sides.
// Nothing here retries, sets a time-out, reads an ApiStatus or logs: the
// caller's context bounds the call, and the caller judges the reply.
//
// Failures keep gRPC's texts:
//   a request that does not encode: INTERNAL "grpc: error while marshaling: <codec text>",
//     and nothing is sent;
//   a reply or stream item that does not decode: INTERNAL
//     "grpc: failed to unmarshal the received message: <codec text>"; in a stream the
//     call is cancelled and the error is what Recv reports, never an end of stream.
#pragma once

#include <grpcpp/client_context.h>
#include <grpcpp/impl/channel_interface.h>
#include <grpcpp/support/byte_buffer.h>
#include <grpcpp/support/status.h>

#include <memory>
#include <string>
#include <utility>

#include "agent/result.h"

namespace google::protobuf {
class Message;
}
namespace grpc {
template <class R>
class ClientReader;
}

namespace agent {

// The text of a call's error as the command line prints it:
// "rpc error: code = DeadlineExceeded desc = Deadline Exceeded".
std::string StatusText(const grpc::Status& status);

namespace rpc {

// One unary call on `path` (a static text such as "/zelgpu.GPUSvc/GPUGet"):
// encodes the request, sends it under ctx and decodes the answer into *reply,
// which must be empty.
grpc::Status Unary(grpc::ChannelInterface* channel, const char* path, grpc::ClientContext* ctx,
                   const google::protobuf::Message& request, google::protobuf::Message* reply);

// The untyped side of a server stream: the open call and its final status.
class StreamCall {
 public:
  enum class Next { kItem, kEnd, kError };

  // Encodes the request and opens the stream (sending the request and closing
  // the sending side). An encode failure returns the error and sends nothing.
  static Result<StreamCall> Open(grpc::ChannelInterface* channel, const char* path,
                                 grpc::ClientContext* ctx,
                                 const google::protobuf::Message& request);

  // A call left open is cancelled and finished.
  ~StreamCall();
  StreamCall(const StreamCall&) = delete;
  StreamCall& operator=(const StreamCall&) = delete;

  // Decodes the next item into *item (which must be empty). kEnd and kError
  // set *status (OK at a normal end) and repeat on every later call.
  Next Read(google::protobuf::Message* item, grpc::Status* status);

  grpc::ClientContext* context() const { return ctx_; }

 private:
  using Reader = grpc::ClientReader<grpc::ByteBuffer>;
  StreamCall(grpc::ClientContext* ctx, std::unique_ptr<Reader> reader);
  Next Close(Next how, grpc::Status status, grpc::Status* out);

  grpc::ClientContext* ctx_;
  std::unique_ptr<Reader> reader_;
  bool done_ = false;
  Next how_ = Next::kEnd;
  grpc::Status final_;
};

}  // namespace rpc

// What one Recv of a server stream gives: a new item, the normal end of the
// stream (with its final status, OK), or the stream's error.
template <class T>
class Received {
 public:
  static Received Item(std::unique_ptr<T> item) { return Received(std::move(item), {}, false); }
  static Received End(grpc::Status status) { return Received(nullptr, std::move(status), true); }
  static Received Error(grpc::Status status) { return Received(nullptr, std::move(status), false); }

  bool ok() const { return item_ != nullptr; }
  bool end() const { return end_; }
  bool error() const { return !end_ && item_ == nullptr; }
  // The error, or the final status at the end; OK with an item.
  const grpc::Status& status() const { return status_; }

  T& operator*() const { return *item_; }
  T* operator->() const { return item_.get(); }
  T* get() const { return item_.get(); }
  std::unique_ptr<T> Take() { return std::move(item_); }

 private:
  Received(std::unique_ptr<T> item, grpc::Status status, bool end)
      : item_(std::move(item)), status_(std::move(status)), end_(end) {}

  std::unique_ptr<T> item_;
  grpc::Status status_;
  bool end_;
};

// A server stream of T items. It holds the open call and nothing else; the
// caller's context must outlive it. Dropping it before the end cancels the
// call.
template <class T>
class ServerStream {
 public:
  explicit ServerStream(Owned<rpc::StreamCall> call) : call_(std::move(call)) {}

  // Every item is a new record; records returned earlier are not touched.
  Received<T> Recv() {
    auto item = std::make_unique<T>();
    grpc::Status status;
    switch (call_->Read(item.get(), &status)) {
      case rpc::StreamCall::Next::kItem:
        return Received<T>::Item(std::move(item));
      case rpc::StreamCall::Next::kEnd:
        return Received<T>::End(std::move(status));
      case rpc::StreamCall::Next::kError:
        break;
    }
    return Received<T>::Error(std::move(status));
  }

  grpc::ClientContext* context() const { return call_->context(); }

 private:
  Owned<rpc::StreamCall> call_;
};

// What every service client is built on: the caller's channel, and nothing
// else. A client can be made anew for every call and leaves the channel open
// when dropped.
class ServiceClient {
 public:
  explicit ServiceClient(std::shared_ptr<grpc::ChannelInterface> channel)
      : channel_(std::move(channel)) {}

 protected:
  grpc::ChannelInterface* channel() const { return channel_.get(); }

 private:
  std::shared_ptr<grpc::ChannelInterface> channel_;
};

namespace rpc {
// A new arena for one reply: its records are allocated in few large blocks
// and freed at once.
std::unique_ptr<google::protobuf::Arena> ReplyArena();
}  // namespace rpc

// Typed forms of the plumbing: a new reply per call (on an arena of its
// own), a stream of new items.
template <class Reply>
Result<Reply> UnaryCall(grpc::ChannelInterface* channel, const char* path,
                        grpc::ClientContext* ctx, const google::protobuf::Message& request) {
  std::unique_ptr<google::protobuf::Arena> arena = rpc::ReplyArena();
  Reply* reply = google::protobuf::Arena::CreateMessage<Reply>(arena.get());
  grpc::Status status = rpc::Unary(channel, path, ctx, request, reply);
  if (!status.ok()) return Result<Reply>(std::move(status));
  return Result<Reply>(Owned<Reply>(reply, OwnedDelete{arena.release()}));
}

template <class Item>
Result<ServerStream<Item>> OpenStream(grpc::ChannelInterface* channel, const char* path,
                                      grpc::ClientContext* ctx,
                                      const google::protobuf::Message& request) {
  Result<rpc::StreamCall> call = rpc::StreamCall::Open(channel, path, ctx, request);
  if (!call.ok()) return Result<ServerStream<Item>>(call.status());
  return Result<ServerStream<Item>>(std::make_unique<ServerStream<Item>>(call.Take()));
}

}  // namespace agent
