// The reading loop shared by the subscribe commands: each item is printed and
// flushed as it arrives, so that a reader at the other end of a pipe sees it
// at once. The loop ends when the agent ends the stream, the stream fails
// (its deadline included), an item cannot be written, or SIGINT or SIGTERM
// arrives: a stop signal cancels the call, lets the item being printed
// finish, and then ends the process by that signal, with nothing printed
// about it.
#pragma once

#include <grpcpp/client_context.h>
#include <grpcpp/support/status.h>

#include <signal.h>

#include <atomic>
#include <ostream>
#include <thread>

#include "agent/rpc.h"

namespace corvadm::cmd {

inline constexpr int kStopSignals[] = {SIGINT, SIGTERM};

// While it lives, SIGINT and SIGTERM cancel ctx instead of ending the process
// on the spot; a second signal of either kind ends it the default way. A
// signal ignored when it starts stays ignored. The previous dispositions
// come back on destruction.
class StopSignals {
 public:
  explicit StopSignals(grpc::ClientContext* ctx);
  ~StopSignals();
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;

  // The stop signal that arrived, or 0.
  int caught() const;

 private:
  void Watch();

  grpc::ClientContext* ctx_;
  int wake_[2] = {-1, -1};  // self-pipe: signal handler (and destructor) to watcher
  std::thread watcher_;
  std::atomic<int> caught_{0};
  struct sigaction previous_[std::size(kStopSignals)] = {};
  bool installed_[std::size(kStopSignals)] = {};
};

// Flushes the standard streams and ends the process by sig, as its default
// action does.
[[noreturn]] void EndBySignal(int sig);

// How a followed stream ended: opened is false when the stream could not be
// opened; status is OK at the agent's normal end and when an item could not
// be written, the error otherwise. A lost write is not the handler's to
// report: the executor reports it as it does for every command.
struct StreamEnd {
  bool opened = true;
  grpc::Status status;
};

// Opens the stream with open(ctx) (which returns an agent::Result of a
// ServerStream) and prints every item with print(out, item), flushing out
// after each. The first item that out fails to take ends the loop and
// cancels the call, as every later one would be lost too. Does not return
// when a stop signal ended the stream.
template <class Open, class Print>
StreamEnd FollowStream(grpc::ClientContext* ctx, std::ostream& out, Open open, Print print) {
  StopSignals stop(ctx);
  auto stream = open(ctx);
  if (!stream.ok()) {
    if (stop.caught() != 0) EndBySignal(stop.caught());
    return {false, stream.status()};
  }
  for (;;) {
    auto item = stream->Recv();
    if (!item.ok()) {
      if (stop.caught() != 0) EndBySignal(stop.caught());
      return {true, item.status()};
    }
    print(out, *item);
    out.flush();
    // Dropping the stream cancels the call.
    if (!out) return {true, grpc::Status::OK};
  }
}

}  // namespace corvadm::cmd
