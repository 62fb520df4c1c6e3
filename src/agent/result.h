// What a call of the agent API gives back: a reply that belongs to the caller,
// or the call's error as a grpc::Status, never both. This is the error shape
// of every client in this unit; a stream item comes as a Received (rpc.h),
// which adds the end of the stream.
#pragma once

#include <google/protobuf/arena.h>
#include <grpcpp/support/status.h>

#include <memory>
#include <utility>

namespace agent {

// Deletes a reply together with the arena it was decoded into, when it has
// one: every record of the reply goes at once.
struct OwnedDelete {
  google::protobuf::Arena* arena = nullptr;  // owned

  template <class T>
  void operator()(T* value) const {
    if (arena != nullptr) {
      delete arena;
    } else {
      delete value;
    }
  }
};

// A reply that the caller owns, on its own arena or on the heap.
template <class T>
using Owned = std::unique_ptr<T, OwnedDelete>;

template <class T>
class [[nodiscard]] Result {
 public:
  // A reply.
  explicit Result(Owned<T> value) : value_(std::move(value)) {}
  explicit Result(std::unique_ptr<T> value) : value_(value.release()) {}
  // An error; status must not be OK.
  explicit Result(grpc::Status status) : status_(std::move(status)) {}

  bool ok() const { return value_ != nullptr; }
  // The call's error; OK when there is a reply.
  const grpc::Status& status() const { return status_; }

  // The reply; only when ok().
  T& operator*() const { return *value_; }
  T* operator->() const { return value_.get(); }
  T* get() const { return value_.get(); }
  Owned<T> Take() { return std::move(value_); }

 private:
  Owned<T> value_;
  grpc::Status status_;
};

}  // namespace agent
