// The reading loop shared by the subscribe commands: each item is printed and
// flushed as it arrives, so that a reader at the other end of a pipe sees it
// at once. The loop ends when the agent ends the stream, the stream fails
// (its deadline included), an item cannot be written, or SIGINT or SIGTERM
// arrives: a stop signal cancels the call, lets the item being printed
// finish if it can, and then ends the process by that signal, with nothing
// printed about it.
#pragma once

#include <grpcpp/client_context.h>
#include <grpcpp/support/status.h>

#include <signal.h>

#include <chrono>
#include <ostream>
#include <thread>

#include "agent/rpc.h"

namespace corvadm::cmd {

inline constexpr int kStopSignals[] = {SIGINT, SIGTERM};

// How long after a stop signal the item being printed may take to finish; a
// write that a stalled reader holds up longer is abandoned.
inline constexpr std::chrono::milliseconds kStopGrace{500};

// While it lives, SIGINT and SIGTERM cancel ctx instead of ending the process
// on the spot, and the process ends by the first of them: on destruction, or
// kStopGrace after the signal when the thread that owns it is still held up
// (by a write to a full pipe, say). After the first, a signal of either kind
// ends the process the default way at once. A signal ignored when it starts
// stays ignored. Destruction restores the previous dispositions. One lives at
// a time.
class StopSignals {
 public:
  explicit StopSignals(grpc::ClientContext* ctx);
  // Does not return when a stop signal came while it lived.
  ~StopSignals();
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;

  // The stop signal that arrived, or 0.
  int caught() const;

 private:
  void Watch();
  // Hands the watcher a byte: a signal number, or 0 to end it.
  void Wake(int byte);

  grpc::ClientContext* ctx_;
  int wake_[2] = {-1, -1};  // self-pipe: signal handler (and destructor) to watcher
  std::thread watcher_;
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
  // Declared first, so that it outlives the stream: its destructor ends the
  // process when a stop signal came.
  StopSignals stop(ctx);
  auto stream = open(ctx);
  if (!stream.ok()) return {false, stream.status()};
  for (;;) {
    auto item = stream->Recv();
    if (!item.ok()) return {true, item.status()};
    print(out, *item);
    out.flush();
    // Dropping the stream cancels the call.
    if (!out) return {true, grpc::Status::OK};
  }
}

}  // namespace corvadm::cmd
