/*
 * Implements the agent's gRPC services on top of one Host and builds them for registration with a
 * server. Unary calls copy the host's answer into the reply and return OK, so a failure the host
 * reports travels inside the reply. The watch and event streams subscribe at the host, write in a
 * loop and unsubscribe on the way out; between waits they look at the client's cancellation and at
 * the shared stopping flag. The topology is encoded when its service is built and bypasses the
 * host afterwards.
 */
#include "agent/services.h"

#include <algorithm>
#include <string>

#include "debug.grpc.pb.h"
#include "events.grpc.pb.h"
#include "gpu.grpc.pb.h"
#include "gpu_watch.grpc.pb.h"
#include "topo.grpc.pb.h"

namespace sim {

namespace {

using grpc::ServerContext;
using grpc::Status;

// How often a waiting stream looks at cancellation and shutdown.
constexpr std::chrono::milliseconds kPoll{100};

// The gRPC status of a refused subscription (streams carry no ApiStatus).
Status Refusal(types::ApiStatus s) {
  // The enum name, such as API_STATUS_NOT_FOUND, becomes the message, so the client still sees the
  // host's own reason.
  const std::string text = types::ApiStatus_Name(s);
  switch (s) {
    case types::API_STATUS_NOT_FOUND:
      return Status(grpc::StatusCode::NOT_FOUND, text);
    case types::API_STATUS_OUT_OF_MEM:
      return Status(grpc::StatusCode::RESOURCE_EXHAUSTED,
                    text + ": the agent serves at most " + std::to_string(Host::kMaxFollowers) +
                        " watch and event followers at a time");
    // API_STATUS_INVALID_ARG lands here, as does any status without a case of its own.
    default:
      return Status(grpc::StatusCode::INVALID_ARGUMENT, text);
  }
}

// How the stream of an event subscriber ends that let too many events wait.
Status FellBehind() {
  return Status(grpc::StatusCode::RESOURCE_EXHAUSTED,
                "the subscriber fell behind: more than " +
                    std::to_string(EventQueue::kMaxQueued) + " events were waiting for it");
}

// A unary method answered by one call of the host.
#define SIM_UNARY(method, Request, Reply, call)                                               \
  Status method(ServerContext*, [[maybe_unused]] const Request* req, Reply* reply) override { \
    *reply = s_.host->call;                                                                   \
    return Status::OK;                                                                        \
  }

// Copied into the services by value. Both pointers are borrowed, so the host and the flag must
// outlive every service.
struct Shared {
  Host* host;
  const std::atomic<bool>* stopping;
  // IsCancelled also turns true when the client disconnects or the deadline of the call passes.
  bool Ending(ServerContext* ctx) const { return ctx->IsCancelled() || stopping->load(); }
  // How a stream ends that Ending cut short.
  Status Ended() const {
    // The flag is asked first because a call can be cancelled during a stop as well, and
    // UNAVAILABLE tells the client more. Streams also return this after a failed Write, which
    // gives CANCELLED while the agent runs on.
    return stopping->load() ? Status(grpc::StatusCode::UNAVAILABLE, "the agent is stopping")
                            : Status::CANCELLED;
  }
};

class GPUService final : public zelgpu::GPUSvc::Service {
 public:
  explicit GPUService(Shared s) : s_(s) {}
  SIM_UNARY(GPUGet, zelgpu::GPUGetRequest, zelgpu::GPUGetResponse, GPUGet(*req))
  SIM_UNARY(GPUUpdate, zelgpu::GPUUpdateRequest, zelgpu::GPUUpdateResponse, GPUUpdate(*req))
  SIM_UNARY(GPUComputePartitionSet, zelgpu::GPUComputePartitionSetRequest,
            zelgpu::GPUComputePartitionSetResponse, ComputePartitionSet(*req))
  SIM_UNARY(GPUComputePartitionGet, zelgpu::GPUComputePartitionGetRequest,
            zelgpu::GPUComputePartitionGetResponse, ComputePartitionGet(*req))
  SIM_UNARY(GPUMemoryPartitionSet, zelgpu::GPUMemoryPartitionSetRequest,
            zelgpu::GPUMemoryPartitionSetResponse, MemoryPartitionSet(*req))
  SIM_UNARY(GPUMemoryPartitionGet, zelgpu::GPUMemoryPartitionGetRequest,
            zelgpu::GPUMemoryPartitionGetResponse, MemoryPartitionGet(*req))
  SIM_UNARY(GPUCPERGet, zelgpu::GPUCPERGetRequest, zelgpu::GPUCPERGetResponse, CPERGet(*req))
  SIM_UNARY(GPUReset, zelgpu::GPUResetRequest, zelgpu::GPUResetResponse, GPUReset(*req))

 private:
  Shared s_;
};

class DebugGPUService final : public zelgpu::DebugGPUSvc::Service {
 public:
  explicit DebugGPUService(Shared s) : s_(s) {}
  Status GPUBadPageGet(ServerContext* ctx, const zelgpu::GPUBadPageGetRequest* req,
                       grpc::ServerWriter<zelgpu::GPUBadPageGetResponse>* out) override {
    for (const zelgpu::GPUBadPageGetResponse& m : s_.host->BadPageGet(*req)) {
      // A failed Write means that the stream is broken, so the remaining records are not tried.
      if (s_.Ending(ctx) || !out->Write(m)) return s_.Ended();
    }
    return Status::OK;
  }

 private:
  Shared s_;
};

class WatchService final : public zelgpu::GPUWatchSvc::Service {
 public:
  explicit WatchService(Shared s) : s_(s) {}
  SIM_UNARY(GPUWatchCreate, zelgpu::GPUWatchRequest, zelgpu::GPUWatchResponse, WatchCreate(*req))
  SIM_UNARY(GPUWatchDelete, zelgpu::GPUWatchDeleteRequest, zelgpu::GPUWatchDeleteResponse,
            WatchDelete(*req))
  SIM_UNARY(GPUWatchGet, zelgpu::GPUWatchGetRequest, zelgpu::GPUWatchGetResponse, WatchGet(*req))
  // Every second, the current values of each followed watch.
  Status GPUWatchSubscribe(ServerContext* ctx, const zelgpu::GPUWatchSubscribeRequest* req,
                           grpc::ServerWriter<zelgpu::GPUWatch>* out) override {
    WatchFollow follow;
    // Returns without WatchUnsubscribe: a refused WatchSubscribe has counted no follower.
    if (types::ApiStatus st = s_.host->WatchSubscribe(*req, &follow); st != types::API_STATUS_OK) {
      return Refusal(st);
    }
    Status end = Status::OK;
    // The first round is due at once. Later ones are a fixed second apart, not a second after the
    // last write, so delays do not add up. Late rounds run without a wait: if the round of second
    // 10 ends at 12.5, those of 11 and 12 follow back to back and 13 waits.
    for (auto next = Host::Clock::now();; next += std::chrono::seconds(1)) {
      bool alive = true;
      while (alive && Host::Clock::now() < next && !s_.Ending(ctx)) {
        // Each wait lasts at most kPoll, so a cancellation or a stop is noticed within about 100
        // ms. False means that every followed watch is gone, which ends the wait before the second
        // is over.
        alive = s_.host->WatchWait(follow, std::min(next, Host::Clock::now() + kPoll));
      }
      if (s_.Ending(ctx)) {
        end = s_.Ended();
        break;
      }
      bool any = false, written = true;
      for (size_t k = 0; k < follow.watches.size() && written; ++k) {
        std::shared_ptr<const zelgpu::GPUWatch> sample = s_.host->WatchSample(follow, k);
        any = any || sample;
        // A deleted watch has no sample and counts as written, so the remaining watches still get
        // their turn.
        written = !sample || out->Write(*sample);
      }
      // The status is still OK, so the client sees a normal end of stream. A failed write is not
      // mistaken for this case, because its sample has already set any.
      if (!any) break;  // every followed watch was deleted
      if (!written) {
        end = s_.Ended();
        break;
      }
    }
    // Every way out of the loop passes here and gives back the follower and the subscriber counts
    // that WatchSubscribe took.
    s_.host->WatchUnsubscribe(follow);
    return end;
  }

 private:
  Shared s_;
};

class EventService final : public zelgpu::EventSvc::Service {
 public:
  explicit EventService(Shared s) : s_(s) {}
  SIM_UNARY(EventGet, zelgpu::EventRequest, zelgpu::EventResponse, EventGet(*req))
  Status EventSubscribe(ServerContext* ctx, const zelgpu::EventSubscribeRequest* req,
                        grpc::ServerWriter<zelgpu::Event>* out) override {
    types::ApiStatus st;
    std::shared_ptr<EventQueue> queue = s_.host->EventSubscribe(*req, &st);
    // Without a queue there is nothing to unsubscribe, and st holds the reason.
    if (!queue) return Refusal(st);
    bool behind = false;
    while (!behind && !s_.Ending(ctx)) {
      EventQueue::Item e = queue->Pop(kPoll);
      // Asked after Pop and before the write: once the subscriber has fallen behind, the event
      // just taken is dropped and the stream ends. An empty item only leads back to the check of
      // Ending.
      behind = queue->FellBehind();
      if (!behind && e && !out->Write(*e)) break;
    }
    s_.host->EventUnsubscribe(*queue);
    // Falling behind takes precedence over a cancellation or a stop, so that the client learns why
    // events are missing.
    return behind ? FellBehind() : s_.Ended();
  }

 private:
  Shared s_;
};

class DebugEventService final : public zelgpu::DebugEventSvc::Service {
 public:
  explicit DebugEventService(Shared s) : s_(s) {}
  SIM_UNARY(EventGen, zelgpu::EventGenRequest, zelgpu::EventGenResponse, EventGen(*req))

 private:
  Shared s_;
};

// The topology never changes: it is encoded once, and every reply refers to
// those bytes instead of copying the tens of thousands of links.
class TopoService final
    : public zelgpu::TopoSvc::WithRawCallbackMethod_DeviceTopologyGet<zelgpu::TopoSvc::Service> {
 public:
  // The slice makes its own copy of the encoded bytes, since the string is a temporary.
  // Host::TopologyGet runs here, so the host must be ready before the services are made.
  explicit TopoService(Shared s) : reply_(s.host->TopologyGet().SerializeAsString()) {}
  grpc::ServerUnaryReactor* DeviceTopologyGet(grpc::CallbackServerContext* ctx,
                                              const grpc::ByteBuffer* req,
                                              grpc::ByteBuffer* reply) override {
    // A request that does not decode is refused as the typed handlers do.
    grpc::ByteBuffer in = *req;
    // Decoded only to learn whether it is valid; the reply does not depend on its content.
    zelgpu::DeviceTopologyGetRequest request;
    Status status =
        grpc::GenericDeserialize<grpc::ProtoBufferReader, zelgpu::DeviceTopologyGetRequest>(
            &in, &request);
    // Slices are reference-counted, so calls that overlap can share reply_. After a decoding error
    // the reply is left untouched and only the status goes out.
    if (status.ok()) *reply = grpc::ByteBuffer(&reply_, 1);
    // The default reactor belongs to the call's context, so nothing here frees it. Finishing it
    // before the return is allowed, and no thread waits for the call.
    grpc::ServerUnaryReactor* reactor = ctx->DefaultReactor();
    reactor->Finish(status);
    return reactor;
  }

 private:
  const grpc::Slice reply_;
};

class DebugService final : public zelgpu::DebugSvc::Service {
 public:
  explicit DebugService(Shared s) : s_(s) {}
  SIM_UNARY(TraceUpdate, zelgpu::TraceRequest, zelgpu::TraceResponse, TraceUpdate(*req))
  Status TraceFlush(ServerContext*, const types::Empty*, types::Empty*) override {
    // Answers with success and an empty reply, without asking the host.
    return Status::OK;
  }
  // TraceGet and VersionGet pass nothing from the request to the host, which is why the macro
  // marks req as possibly unused.
  SIM_UNARY(TraceGet, types::Empty, zelgpu::TraceGetResponse, TraceGet())
  SIM_UNARY(VersionGet, types::Empty, zelgpu::VersionGetResponse, VersionGet())

 private:
  Shared s_;
};

#undef SIM_UNARY

}  // namespace

// The server builder registers plain pointers, so the caller must keep the returned vector until
// the server has stopped.
std::vector<std::unique_ptr<grpc::Service>> MakeServices(Host* host,
                                                         const std::atomic<bool>* stopping) {
  const Shared s{host, stopping};
  std::vector<std::unique_ptr<grpc::Service>> out;
  out.push_back(std::make_unique<GPUService>(s));
  out.push_back(std::make_unique<DebugGPUService>(s));
  out.push_back(std::make_unique<WatchService>(s));
  out.push_back(std::make_unique<EventService>(s));
  out.push_back(std::make_unique<DebugEventService>(s));
  out.push_back(std::make_unique<TopoService>(s));
  out.push_back(std::make_unique<DebugService>(s));
  return out;
}

}  // namespace sim
