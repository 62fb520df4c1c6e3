// The two GPU services of "gpu.proto": methods in order, their request and
// reply types, and which of them stream.
#include <gtest/gtest.h>

#include <string>

#include "pool.h"

namespace gpu_schema_test {
namespace {

// Looks up each service and method by name in the generated pool and compares index, types and
// streaming with one row per method. Service, request and reply names are stored without the
// package, which the test adds. The first test fixes the order of the services and their method
// counts, so a method added to the schema without a row fails there.
struct MethodRow {
  const char* service;
  const char* method;
  const char* request;
  const char* reply;
  // There is no matching field for client streaming, since the test expects it to be false for
  // every row.
  bool server_streaming;
};

// Within a service the rows must keep the schema's declaration order, because a method's expected
// index is derived from its place here.
const MethodRow kMethods[] = {
    {"GPUSvc", "GPUGet", "GPUGetRequest", "GPUGetResponse", false},
    {"GPUSvc", "GPUUpdate", "GPUUpdateRequest", "GPUUpdateResponse", false},
    {"GPUSvc", "GPUComputePartitionSet", "GPUComputePartitionSetRequest",
     "GPUComputePartitionSetResponse", false},
    {"GPUSvc", "GPUComputePartitionGet", "GPUComputePartitionGetRequest",
     "GPUComputePartitionGetResponse", false},
    {"GPUSvc", "GPUMemoryPartitionSet", "GPUMemoryPartitionSetRequest",
     "GPUMemoryPartitionSetResponse", false},
    {"GPUSvc", "GPUMemoryPartitionGet", "GPUMemoryPartitionGetRequest",
     "GPUMemoryPartitionGetResponse", false},
    {"GPUSvc", "GPUCPERGet", "GPUCPERGetRequest", "GPUCPERGetResponse", false},
    {"GPUSvc", "GPUReset", "GPUResetRequest", "GPUResetResponse", false},
    {"DebugGPUSvc", "GPUBadPageGet", "GPUBadPageGetRequest", "GPUBadPageGetResponse", true},
};

TEST(AgentSchemaServices, GpuServicesInOrder) {
  const pb::FileDescriptor* gpu = GpuFile();
  ASSERT_NE(gpu, nullptr);
  ASSERT_EQ(gpu->service_count(), 2);
  EXPECT_EQ(gpu->service(0)->full_name(), "zelgpu.GPUSvc");
  EXPECT_EQ(gpu->service(1)->full_name(), "zelgpu.DebugGPUSvc");
  EXPECT_EQ(gpu->service(0)->method_count(), 8);
  EXPECT_EQ(gpu->service(1)->method_count(), 1);
}

TEST(AgentSchemaServices, MethodsWithTheirTypesAndStreaming) {
  // One counter per service, picked by the service's index in the file.
  int position[2] = {0, 0};
  for (const MethodRow& row : kMethods) {
    SCOPED_TRACE(row.method);
    const pb::ServiceDescriptor* svc =
        Pool().FindServiceByName(std::string("zelgpu.") + row.service);
    ASSERT_NE(svc, nullptr);
    const pb::MethodDescriptor* m = svc->FindMethodByName(row.method);
    ASSERT_NE(m, nullptr);
    // The counter gives the expected index and then moves on: GPUReset, eighth of GPUSvc, must be
    // 7, while GPUBadPageGet starts again at 0.
    EXPECT_EQ(m->index(), position[svc->index()]++);
    EXPECT_EQ(m->input_type()->full_name(), std::string("zelgpu.") + row.request);
    EXPECT_EQ(m->output_type()->full_name(), std::string("zelgpu.") + row.reply);
    EXPECT_FALSE(m->client_streaming());
    EXPECT_EQ(m->server_streaming(), row.server_streaming);
  }
}

}  // namespace
}  // namespace gpu_schema_test
