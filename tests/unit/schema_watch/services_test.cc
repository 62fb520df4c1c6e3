// Services of the watch, event, topology and debug schemas: methods in
// order, request and reply types, streaming, and the call paths.
#include <gtest/gtest.h>

#include <map>

#include "schema_lookup.h"

namespace schema_test {
namespace {

// Checks each service method against a table row: its position, message types, streaming mode and
// call path. Rows are matched to methods by a counter for each service, so the order of a
// service's rows is part of the expectation. After the rows, the counters are compared with the
// real method counts, which finds methods that have no row.
struct MethodRow {
  const char* file;
  const char* service;
  const char* method;
  const char* request;
  const char* reply;
  bool server_stream;
  const char* path;
};

// Each service's methods in declaration order.
const MethodRow kMethodRows[] = {
    {"gpu_watch.proto", "zelgpu.GPUWatchSvc", "GPUWatchCreate", "zelgpu.GPUWatchRequest",
     "zelgpu.GPUWatchResponse", false, "/zelgpu.GPUWatchSvc/GPUWatchCreate"},
    {"gpu_watch.proto", "zelgpu.GPUWatchSvc", "GPUWatchDelete", "zelgpu.GPUWatchDeleteRequest",
     "zelgpu.GPUWatchDeleteResponse", false, "/zelgpu.GPUWatchSvc/GPUWatchDelete"},
    {"gpu_watch.proto", "zelgpu.GPUWatchSvc", "GPUWatchGet", "zelgpu.GPUWatchGetRequest",
     "zelgpu.GPUWatchGetResponse", false, "/zelgpu.GPUWatchSvc/GPUWatchGet"},
    {"gpu_watch.proto", "zelgpu.GPUWatchSvc", "GPUWatchSubscribe", "zelgpu.GPUWatchSubscribeRequest",
     "zelgpu.GPUWatch", true, "/zelgpu.GPUWatchSvc/GPUWatchSubscribe"},
    {"events.proto", "zelgpu.EventSvc", "EventGet", "zelgpu.EventRequest", "zelgpu.EventResponse",
     false, "/zelgpu.EventSvc/EventGet"},
    {"events.proto", "zelgpu.EventSvc", "EventSubscribe", "zelgpu.EventSubscribeRequest",
     "zelgpu.Event", true, "/zelgpu.EventSvc/EventSubscribe"},
    {"events.proto", "zelgpu.DebugEventSvc", "EventGen", "zelgpu.EventGenRequest",
     "zelgpu.EventGenResponse", false, "/zelgpu.DebugEventSvc/EventGen"},
    {"topo.proto", "zelgpu.TopoSvc", "DeviceTopologyGet", "zelgpu.DeviceTopologyGetRequest",
     "zelgpu.DeviceTopologyGetResponse", false, "/zelgpu.TopoSvc/DeviceTopologyGet"},
    {"debug.proto", "zelgpu.DebugSvc", "TraceUpdate", "zelgpu.TraceRequest", "zelgpu.TraceResponse",
     false, "/zelgpu.DebugSvc/TraceUpdate"},
    {"debug.proto", "zelgpu.DebugSvc", "TraceFlush", "types.Empty", "types.Empty", false,
     "/zelgpu.DebugSvc/TraceFlush"},
    {"debug.proto", "zelgpu.DebugSvc", "TraceGet", "types.Empty", "zelgpu.TraceGetResponse", false,
     "/zelgpu.DebugSvc/TraceGet"},
    {"debug.proto", "zelgpu.DebugSvc", "VersionGet", "types.Empty", "zelgpu.VersionGetResponse",
     false, "/zelgpu.DebugSvc/VersionGet"},
};

TEST(SchemaServices, MethodsInOrderWithTypesAndStreaming) {
  std::map<std::string, int> next_index;
  for (const MethodRow& row : kMethodRows) {
    SCOPED_TRACE(row.path);
    const pb::ServiceDescriptor* svc = Pool().FindServiceByName(row.service);
    ASSERT_NE(svc, nullptr);
    EXPECT_EQ(svc->file()->name(), row.file);
    // The counter starts at 0 for a service seen for the first time, so the second EventSvc row is
    // compared with method 1 of EventSvc, whatever rows of other services lie between.
    const int index = next_index[row.service]++;
    // Fails cleanly when a service has fewer methods than rows, before the index is used.
    ASSERT_LT(index, svc->method_count());
    const pb::MethodDescriptor* m = svc->method(index);
    EXPECT_EQ(m->name(), row.method);
    EXPECT_EQ(m->input_type()->full_name(), row.request);
    EXPECT_EQ(m->output_type()->full_name(), row.reply);
    // No method takes a stream of requests, so the table has no column for it; the reply side
    // differs by row.
    EXPECT_FALSE(m->client_streaming());
    EXPECT_EQ(m->server_streaming(), row.server_stream);
    // A gRPC call names its method by this path, so renaming the package, the service or the
    // method breaks existing clients even if the messages stay the same.
    EXPECT_EQ("/" + svc->full_name() + "/" + m->name(), row.path);
  }
  // For DebugSvc the counter ends at 4, and a fifth method would fail here. Services that have no
  // row at all are not visited.
  for (const auto& [service, count] : next_index) {
    EXPECT_EQ(Pool().FindServiceByName(service)->method_count(), count) << service;
  }
}

}  // namespace
}  // namespace schema_test
