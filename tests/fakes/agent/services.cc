/*
 * Serves the agent's gRPC methods with scripted answers instead of real logic. Each class stacks
 * the generated raw callback wrappers over one stock service, so a request arrives as undecoded
 * bytes. The two macros write the overrides, which pass those bytes on with the method's full path
 * and the shared ScriptBook. That path selects the script, so a method is added by extending both
 * the wrapper chain and the macro list of its class. MakeServices builds one object of each class
 * around the same book.
 */
#include "fakes/agent/services.h"

#include "debug.grpc.pb.h"
#include "events.grpc.pb.h"
#include "fakes/agent/reactors.h"
#include "gpu.grpc.pb.h"
#include "gpu_watch.grpc.pb.h"
#include "topo.grpc.pb.h"

namespace fake {

namespace {

// The raw callback form of one method, answered by the script of its path.
#define FAKE_UNARY(service, method)                                                         \
  grpc::ServerUnaryReactor* method(grpc::CallbackServerContext*,                            \
                                   const grpc::ByteBuffer* request,                         \
                                   grpc::ByteBuffer* response) override {                   \
    return ServeUnary(book_, "/zelgpu." #service "/" #method, request, response);           \
  }
// The server-streaming twin of the macro above: there is no response buffer to fill, because the
// returned reactor writes the messages itself. The path is built from the macro arguments, so
// GPUBadPageGet of DebugGPUSvc becomes "/zelgpu.DebugGPUSvc/GPUBadPageGet".
#define FAKE_STREAM(service, method)                                                        \
  grpc::ServerWriteReactor<grpc::ByteBuffer>* method(grpc::CallbackServerContext*,          \
                                                     const grpc::ByteBuffer* request)       \
      override {                                                                            \
    return ServeStream(book_, "/zelgpu." #service "/" #method, request);                    \
  }

using zelgpu::GPUSvc;
// Each WithRawCallbackMethod_ layer switches one method to the byte buffer form, and the innermost
// base is the plain generated service. The chain and the macro list below must name the same
// methods: an override without its layer has no virtual function to match and does not compile,
// while a layer without its override never reaches the book.
class RawGPUSvc final
    : public GPUSvc::WithRawCallbackMethod_GPUGet<GPUSvc::WithRawCallbackMethod_GPUUpdate<
          GPUSvc::WithRawCallbackMethod_GPUComputePartitionSet<
              GPUSvc::WithRawCallbackMethod_GPUComputePartitionGet<
                  GPUSvc::WithRawCallbackMethod_GPUMemoryPartitionSet<
                      GPUSvc::WithRawCallbackMethod_GPUMemoryPartitionGet<
                          GPUSvc::WithRawCallbackMethod_GPUCPERGet<
                              GPUSvc::WithRawCallbackMethod_GPUReset<GPUSvc::Service>>>>>>>> {
 public:
  explicit RawGPUSvc(ScriptBook* book) : book_(book) {}
  FAKE_UNARY(GPUSvc, GPUGet)
  FAKE_UNARY(GPUSvc, GPUUpdate)
  FAKE_UNARY(GPUSvc, GPUComputePartitionSet)
  FAKE_UNARY(GPUSvc, GPUComputePartitionGet)
  FAKE_UNARY(GPUSvc, GPUMemoryPartitionSet)
  FAKE_UNARY(GPUSvc, GPUMemoryPartitionGet)
  FAKE_UNARY(GPUSvc, GPUCPERGet)
  FAKE_UNARY(GPUSvc, GPUReset)

 private:
  // Not owned. The same book is behind every service, so it must outlive them all.
  ScriptBook* book_;
};

class RawDebugGPUSvc final
    : public zelgpu::DebugGPUSvc::WithRawCallbackMethod_GPUBadPageGet<
          zelgpu::DebugGPUSvc::Service> {
 public:
  explicit RawDebugGPUSvc(ScriptBook* book) : book_(book) {}
  FAKE_STREAM(DebugGPUSvc, GPUBadPageGet)

 private:
  ScriptBook* book_;
};

using zelgpu::GPUWatchSvc;
class RawGPUWatchSvc final
    : public GPUWatchSvc::WithRawCallbackMethod_GPUWatchCreate<
          GPUWatchSvc::WithRawCallbackMethod_GPUWatchDelete<
              GPUWatchSvc::WithRawCallbackMethod_GPUWatchGet<
                  GPUWatchSvc::WithRawCallbackMethod_GPUWatchSubscribe<GPUWatchSvc::Service>>>> {
 public:
  explicit RawGPUWatchSvc(ScriptBook* book) : book_(book) {}
  // The macro has to fit the kind of call in the proto: three methods here answer once and
  // GPUWatchSubscribe streams. A wrong choice fails to compile, since the return type would not
  // match the virtual function.
  FAKE_UNARY(GPUWatchSvc, GPUWatchCreate)
  FAKE_UNARY(GPUWatchSvc, GPUWatchDelete)
  FAKE_UNARY(GPUWatchSvc, GPUWatchGet)
  FAKE_STREAM(GPUWatchSvc, GPUWatchSubscribe)

 private:
  ScriptBook* book_;
};

using zelgpu::EventSvc;
class RawEventSvc final
    : public EventSvc::WithRawCallbackMethod_EventGet<
          EventSvc::WithRawCallbackMethod_EventSubscribe<EventSvc::Service>> {
 public:
  explicit RawEventSvc(ScriptBook* book) : book_(book) {}
  FAKE_UNARY(EventSvc, EventGet)
  FAKE_STREAM(EventSvc, EventSubscribe)

 private:
  ScriptBook* book_;
};

class RawDebugEventSvc final
    : public zelgpu::DebugEventSvc::WithRawCallbackMethod_EventGen<
          zelgpu::DebugEventSvc::Service> {
 public:
  explicit RawDebugEventSvc(ScriptBook* book) : book_(book) {}
  FAKE_UNARY(DebugEventSvc, EventGen)

 private:
  ScriptBook* book_;
};

class RawTopoSvc final
    : public zelgpu::TopoSvc::WithRawCallbackMethod_DeviceTopologyGet<zelgpu::TopoSvc::Service> {
 public:
  explicit RawTopoSvc(ScriptBook* book) : book_(book) {}
  FAKE_UNARY(TopoSvc, DeviceTopologyGet)

 private:
  ScriptBook* book_;
};

using zelgpu::DebugSvc;
class RawDebugSvc final
    : public DebugSvc::WithRawCallbackMethod_TraceUpdate<DebugSvc::WithRawCallbackMethod_TraceFlush<
          DebugSvc::WithRawCallbackMethod_TraceGet<
              DebugSvc::WithRawCallbackMethod_VersionGet<DebugSvc::Service>>>> {
 public:
  explicit RawDebugSvc(ScriptBook* book) : book_(book) {}
  FAKE_UNARY(DebugSvc, TraceUpdate)
  FAKE_UNARY(DebugSvc, TraceFlush)
  FAKE_UNARY(DebugSvc, TraceGet)
  FAKE_UNARY(DebugSvc, VersionGet)

 private:
  ScriptBook* book_;
};

#undef FAKE_UNARY
#undef FAKE_STREAM

}  // namespace

// The caller owns the services, while a gRPC server keeps only plain pointers to those registered
// with it. The returned vector therefore has to live as long as the server that uses it, and
// `book` longer still.
std::vector<std::unique_ptr<grpc::Service>> MakeServices(ScriptBook* book) {
  std::vector<std::unique_ptr<grpc::Service>> services;
  services.push_back(std::make_unique<RawGPUSvc>(book));
  services.push_back(std::make_unique<RawDebugGPUSvc>(book));
  services.push_back(std::make_unique<RawGPUWatchSvc>(book));
  services.push_back(std::make_unique<RawEventSvc>(book));
  services.push_back(std::make_unique<RawDebugEventSvc>(book));
  services.push_back(std::make_unique<RawTopoSvc>(book));
  services.push_back(std::make_unique<RawDebugSvc>(book));
  return services;
}

}  // namespace fake
