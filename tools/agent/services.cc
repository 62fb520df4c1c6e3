#include "agent/services.h"

#include <thread>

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
  const std::string text = types::ApiStatus_Name(s);
  return Status(s == types::API_STATUS_NOT_FOUND ? grpc::StatusCode::NOT_FOUND
                                                 : grpc::StatusCode::INVALID_ARGUMENT,
                text);
}

struct Shared {
  Host* host;
  const std::atomic<bool>* stopping;
  bool Ending(ServerContext* ctx) const { return ctx->IsCancelled() || stopping->load(); }
};

class GPUService final : public zelgpu::GPUSvc::Service {
 public:
  explicit GPUService(Shared s) : s_(s) {}
  Status GPUGet(ServerContext*, const zelgpu::GPUGetRequest* req,
                zelgpu::GPUGetResponse* reply) override {
    *reply = s_.host->GPUGet(*req);
    return Status::OK;
  }
  Status GPUUpdate(ServerContext*, const zelgpu::GPUUpdateRequest* req,
                   zelgpu::GPUUpdateResponse* reply) override {
    *reply = s_.host->GPUUpdate(*req);
    return Status::OK;
  }
  Status GPUComputePartitionSet(ServerContext*, const zelgpu::GPUComputePartitionSetRequest* req,
                                zelgpu::GPUComputePartitionSetResponse* reply) override {
    *reply = s_.host->ComputePartitionSet(*req);
    return Status::OK;
  }
  Status GPUComputePartitionGet(ServerContext*, const zelgpu::GPUComputePartitionGetRequest* req,
                                zelgpu::GPUComputePartitionGetResponse* reply) override {
    *reply = s_.host->ComputePartitionGet(*req);
    return Status::OK;
  }
  Status GPUMemoryPartitionSet(ServerContext*, const zelgpu::GPUMemoryPartitionSetRequest* req,
                               zelgpu::GPUMemoryPartitionSetResponse* reply) override {
    *reply = s_.host->MemoryPartitionSet(*req);
    return Status::OK;
  }
  Status GPUMemoryPartitionGet(ServerContext*, const zelgpu::GPUMemoryPartitionGetRequest* req,
                               zelgpu::GPUMemoryPartitionGetResponse* reply) override {
    *reply = s_.host->MemoryPartitionGet(*req);
    return Status::OK;
  }
  Status GPUCPERGet(ServerContext*, const zelgpu::GPUCPERGetRequest* req,
                    zelgpu::GPUCPERGetResponse* reply) override {
    *reply = s_.host->CPERGet(*req);
    return Status::OK;
  }
  Status GPUReset(ServerContext*, const zelgpu::GPUResetRequest* req,
                  zelgpu::GPUResetResponse* reply) override {
    *reply = s_.host->GPUReset(*req);
    return Status::OK;
  }

 private:
  Shared s_;
};

class DebugGPUService final : public zelgpu::DebugGPUSvc::Service {
 public:
  explicit DebugGPUService(Shared s) : s_(s) {}
  Status GPUBadPageGet(ServerContext* ctx, const zelgpu::GPUBadPageGetRequest* req,
                       grpc::ServerWriter<zelgpu::GPUBadPageGetResponse>* out) override {
    for (const zelgpu::GPUBadPageGetResponse& m : s_.host->BadPageGet(*req)) {
      if (s_.Ending(ctx) || !out->Write(m)) return Status::CANCELLED;
    }
    return Status::OK;
  }

 private:
  Shared s_;
};

class WatchService final : public zelgpu::GPUWatchSvc::Service {
 public:
  explicit WatchService(Shared s) : s_(s) {}
  Status GPUWatchCreate(ServerContext*, const zelgpu::GPUWatchRequest* req,
                        zelgpu::GPUWatchResponse* reply) override {
    *reply = s_.host->WatchCreate(*req);
    return Status::OK;
  }
  Status GPUWatchDelete(ServerContext*, const zelgpu::GPUWatchDeleteRequest* req,
                        zelgpu::GPUWatchDeleteResponse* reply) override {
    *reply = s_.host->WatchDelete(*req);
    return Status::OK;
  }
  Status GPUWatchGet(ServerContext*, const zelgpu::GPUWatchGetRequest* req,
                     zelgpu::GPUWatchGetResponse* reply) override {
    *reply = s_.host->WatchGet(*req);
    return Status::OK;
  }
  // Every second, the current values of each followed watch.
  Status GPUWatchSubscribe(ServerContext* ctx, const zelgpu::GPUWatchSubscribeRequest* req,
                           grpc::ServerWriter<zelgpu::GPUWatch>* out) override {
    if (types::ApiStatus st = s_.host->WatchSubscribe(*req); st != types::API_STATUS_OK) {
      return Refusal(st);
    }
    Status end = Status::OK;
    for (auto next = Host::Clock::now();; next += std::chrono::seconds(1)) {
      while (Host::Clock::now() < next && !s_.Ending(ctx)) std::this_thread::sleep_for(kPoll);
      if (s_.Ending(ctx)) {
        end = Status::CANCELLED;
        break;
      }
      std::vector<zelgpu::GPUWatch> samples = s_.host->WatchSample(*req);
      if (samples.empty()) break;  // every followed watch was deleted
      bool written = true;
      for (const zelgpu::GPUWatch& w : samples) written = written && out->Write(w);
      if (!written) {
        end = Status::CANCELLED;
        break;
      }
    }
    s_.host->WatchUnsubscribe(*req);
    return end;
  }

 private:
  Shared s_;
};

class EventService final : public zelgpu::EventSvc::Service {
 public:
  explicit EventService(Shared s) : s_(s) {}
  Status EventGet(ServerContext*, const zelgpu::EventRequest* req,
                  zelgpu::EventResponse* reply) override {
    *reply = s_.host->EventGet(*req);
    return Status::OK;
  }
  Status EventSubscribe(ServerContext* ctx, const zelgpu::EventSubscribeRequest* req,
                        grpc::ServerWriter<zelgpu::Event>* out) override {
    types::ApiStatus st;
    std::shared_ptr<EventQueue> queue = s_.host->EventSubscribe(*req, &st);
    if (!queue) return Refusal(st);
    while (!s_.Ending(ctx)) {
      std::optional<zelgpu::Event> e = queue->Pop(kPoll);
      if (e && !out->Write(*e)) break;
    }
    return Status::CANCELLED;
  }

 private:
  Shared s_;
};

class DebugEventService final : public zelgpu::DebugEventSvc::Service {
 public:
  explicit DebugEventService(Shared s) : s_(s) {}
  Status EventGen(ServerContext*, const zelgpu::EventGenRequest* req,
                  zelgpu::EventGenResponse* reply) override {
    *reply = s_.host->EventGen(*req);
    return Status::OK;
  }

 private:
  Shared s_;
};

class TopoService final : public zelgpu::TopoSvc::Service {
 public:
  explicit TopoService(Shared s) : s_(s) {}
  Status DeviceTopologyGet(ServerContext*, const zelgpu::DeviceTopologyGetRequest*,
                           zelgpu::DeviceTopologyGetResponse* reply) override {
    *reply = s_.host->TopologyGet();
    return Status::OK;
  }

 private:
  Shared s_;
};

class DebugService final : public zelgpu::DebugSvc::Service {
 public:
  explicit DebugService(Shared s) : s_(s) {}
  Status TraceUpdate(ServerContext*, const zelgpu::TraceRequest* req,
                     zelgpu::TraceResponse* reply) override {
    *reply = s_.host->TraceUpdate(*req);
    return Status::OK;
  }
  Status TraceFlush(ServerContext*, const types::Empty*, types::Empty*) override {
    return Status::OK;
  }
  Status TraceGet(ServerContext*, const types::Empty*, zelgpu::TraceGetResponse* reply) override {
    *reply = s_.host->TraceGet();
    return Status::OK;
  }
  Status VersionGet(ServerContext*, const types::Empty*,
                    zelgpu::VersionGetResponse* reply) override {
    *reply = s_.host->VersionGet();
    return Status::OK;
  }

 private:
  Shared s_;
};

}  // namespace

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
