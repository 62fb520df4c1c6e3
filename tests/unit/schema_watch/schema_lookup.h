// Lookups in the generated descriptor pool shared by the schema tests.
#pragma once

#include <google/protobuf/descriptor.h>

#include <string>
#include <vector>

namespace schema_test {

namespace pb = google::protobuf;

// The schema files under test, by their registered names.
inline constexpr const char* kFiles[] = {"gpu_watch.proto", "events.proto", "topo.proto",
                                         "debug.proto"};

inline const pb::DescriptorPool& Pool() { return *pb::DescriptorPool::generated_pool(); }

// Every top-level message of the files under test (none of them nests).
inline std::vector<const pb::Descriptor*> AllMessages() {
  std::vector<const pb::Descriptor*> out;
  for (const char* name : kFiles) {
    const pb::FileDescriptor* file = Pool().FindFileByName(name);
    if (file == nullptr) continue;
    for (int i = 0; i < file->message_type_count(); ++i) out.push_back(file->message_type(i));
  }
  return out;
}

// "Message.Field", the way the tables of the tests name a field.
inline std::string FieldKey(const pb::FieldDescriptor* f) {
  return f->containing_type()->name() + "." + f->name();
}

}  // namespace schema_test
