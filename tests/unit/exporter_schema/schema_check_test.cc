// The start-up check against registries that miss a file or hold the wrong
// version of one: each is a build defect reported as one line.
#include <google/protobuf/descriptor.h>
#include <google/protobuf/descriptor.pb.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "vitalprobe/schema.h"

namespace {

namespace pb = google::protobuf;

// Files that do not build once an edit dropped their import are left out
// quietly.
class IgnoreErrors : public pb::DescriptorPool::ErrorCollector {
 public:
  void AddError(const std::string&, const std::string&, const pb::Message*, ErrorLocation,
                const std::string&) override {}
};

// Whether to register a file (after editing it as needed).
using Edit = std::function<bool(pb::FileDescriptorProto*)>;

void CopyFile(const pb::FileDescriptor* file, const Edit& edit, pb::DescriptorPool* pool,
              std::set<std::string>* seen) {
  if (!seen->insert(file->name()).second) return;
  for (int i = 0; i < file->dependency_count(); ++i)
    CopyFile(file->dependency(i), edit, pool, seen);
  pb::FileDescriptorProto proto;
  file->CopyTo(&proto);
  IgnoreErrors ignore;
  if (edit(&proto)) pool->BuildFileCollectingErrors(proto, &ignore);
}

// A copy of the generated registry's nine files, each passed through `edit`.
std::unique_ptr<pb::DescriptorPool> EditedRegistry(const Edit& edit) {
  auto pool = std::make_unique<pb::DescriptorPool>();
  std::set<std::string> seen;
  for (const char* path :
       {"exporterconfig.proto", "events.proto", "gpu.proto", "gpu_watch.proto", "countrix.proto",
        "ual.proto", "gpumetricssvc.proto", "nicmetricssvc.proto"}) {
    const pb::FileDescriptor* file = pb::DescriptorPool::generated_pool()->FindFileByName(path);
    if (file == nullptr)
      ADD_FAILURE() << path << " missing from the generated pool";
    else
      CopyFile(file, edit, pool.get(), &seen);
  }
  return pool;
}

Edit Drop(const std::string& path) {
  return [path](pb::FileDescriptorProto* f) { return f->name() != path; };
}

Edit DropEnumValue(const std::string& enum_name, int number) {
  return [=](pb::FileDescriptorProto* f) {
    for (pb::EnumDescriptorProto& e : *f->mutable_enum_type()) {
      if (e.name() != enum_name) continue;
      auto* values = e.mutable_value();
      for (int i = 0; i < values->size(); ++i) {
        if (values->Get(i).number() == number) values->DeleteSubrange(i--, 1);
      }
    }
    return true;
  };
}

TEST(SchemaCheck, CopyOfTheRegistryPasses) {
  auto pool = EditedRegistry([](pb::FileDescriptorProto*) { return true; });
  vitalprobe::Result<void> check = vitalprobe::CheckSchemas(*pool);
  EXPECT_TRUE(check.ok()) << check.error();
}

TEST(SchemaCheck, DefectsAreNamed) {
  struct Case {
    std::string name;
    Edit edit;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"file missing", Drop("countrix.proto"), "schema file \"countrix.proto\" is not registered"},
      {"last file missing", Drop("nicmetricssvc.proto"),
       "schema file \"nicmetricssvc.proto\" is not registered"},
      // types.proto missing takes every file that imports it along.
      {"import missing", Drop("types.proto"), "schema file \"types.proto\" is not registered"},
      {"agent's types.proto",
       [](pb::FileDescriptorProto* f) {
         if (f->name() == "types.proto") f->add_dependency("google/protobuf/descriptor.proto");
         return true;
       },
       "schema file \"types.proto\" is not the exporter's version: package \"types\", imports "
       "[\"google/protobuf/descriptor.proto\"]"},
      {"metric name missing", DropEnumValue("GPUMetricField", 90),
       "enumeration exportermetrics.GPUMetricField has no value 90"},
      {"label name missing", DropEnumValue("MetricLabel", 8),
       "enumeration exportermetrics.MetricLabel has no value 8"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto pool = EditedRegistry(c.edit);
    vitalprobe::Result<void> check = vitalprobe::CheckSchemas(*pool);
    ASSERT_FALSE(check.ok());
    EXPECT_EQ(check.error(), c.error);
    EXPECT_EQ(check.error().find('\n'), std::string::npos);
  }
}

// GPUMetricField 89 (GPU_HEALTH) is no metric name a check accepts, so a
// registry without it is no defect.
TEST(SchemaCheck, OnlyTheNamesInUseAreRequired) {
  auto pool = EditedRegistry(DropEnumValue("GPUMetricField", 89));
  vitalprobe::Result<void> check = vitalprobe::CheckSchemas(*pool);
  EXPECT_TRUE(check.ok()) << check.error();
}

}  // namespace
