// Lookups in the generated descriptor pool shared by the GPU schema tests.
#pragma once

#include <google/protobuf/descriptor.h>

#include <string>

namespace gpu_schema_test {

namespace pb = google::protobuf;

inline const pb::DescriptorPool& Pool() { return *pb::DescriptorPool::generated_pool(); }

// The registered "gpu.proto"; the tests assert that it exists before use.
inline const pb::FileDescriptor* GpuFile() { return Pool().FindFileByName("gpu.proto"); }

// "Message.Field", the way the tables of the tests name a field.
inline std::string FieldKey(const pb::FieldDescriptor* f) {
  return f->containing_type()->name() + "." + f->name();
}

}  // namespace gpu_schema_test
