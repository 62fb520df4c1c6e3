// vitalprobe's schema registry after start-up: the nine files, their contents
// as the protobuf runtime sees them, and the start-up check.
#include <google/protobuf/descriptor.h>
#include <google/protobuf/descriptor.pb.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "events.pb.h"
#include "vitalprobe/schema.h"

namespace {

namespace pb = google::protobuf;

// The pool of the schemas compiled into the program. It keeps one descriptor per type, which is
// what lets the cases below compare descriptors by address.
const pb::DescriptorPool& Pool() { return *pb::DescriptorPool::generated_pool(); }

// Every case first runs the start-up check, as vitalprobe's main does.
class Registry : public testing::Test {
 protected:
  void SetUp() override {
    vitalprobe::Result<void> check = vitalprobe::CheckSchemas();
    // A fatal failure in SetUp makes googletest skip the body of the case, so the bodies can rely
    // on a check that succeeded.
    ASSERT_TRUE(check.ok()) << check.error();
  }
};

// Counts the message itself and those nested in it at every depth. A map field adds a synthetic
// entry type, so a message with two maps and nothing else nested counts as 3.
int CountMessages(const pb::Descriptor* d) {
  int n = 1;
  for (int i = 0; i < d->nested_type_count(); ++i) n += CountMessages(d->nested_type(i));
  return n;
}

// The expected outline of one schema file. messages includes nested types and map entries, while
// enums and extensions cover only those declared at file level.
struct FileShape {
  std::string path, package;
  std::vector<std::string> imports;
  int enums, messages, extensions, services;
};

TEST_F(Registry, NineFilesWithTheirShape) {
  // Five of the files share the package zelgpu, so a type's package does not tell which file
  // declares it. Adding a message, or just a map field, to a schema changes its message count
  // here.
  const std::vector<FileShape> files = {
      {"exporterconfig.proto", "exportermetrics", {}, 7, 19, 0, 0},
      {"types.proto", "types", {}, 2, 2, 0, 0},
      {"events.proto",
       "zelgpu",
       {"google/protobuf/timestamp.proto", "google/protobuf/descriptor.proto", "types.proto"},
       3,
       9,
       3,
       2},
      {"gpu.proto", "zelgpu", {"types.proto"}, 15, 48, 0, 2},
      {"gpu_watch.proto", "zelgpu", {"types.proto"}, 1, 15, 0, 1},
      {"countrix.proto", "zelgpu", {}, 0, 3, 0, 0},
      {"ual.proto", "zelgpu", {"types.proto"}, 9, 31, 0, 1},
      {"gpumetricssvc.proto", "gpumetricssvc", {"google/protobuf/empty.proto"}, 1, 6, 0, 1},
      {"nicmetricssvc.proto", "nicmetricssvc", {"google/protobuf/empty.proto"}, 2, 2, 0, 1},
  };
  for (const FileShape& want : files) {
    SCOPED_TRACE(want.path);
    const pb::FileDescriptor* f = Pool().FindFileByName(want.path);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->package(), want.package);
    EXPECT_EQ(f->syntax(), pb::FileDescriptor::SYNTAX_PROTO3);
    std::vector<std::string> imports;
    // Imports are collected in the order of the import statements, so reordering them in a schema
    // fails the comparison as well.
    for (int i = 0; i < f->dependency_count(); ++i) imports.push_back(f->dependency(i)->name());
    EXPECT_EQ(imports, want.imports);
    int messages = 0;
    for (int i = 0; i < f->message_type_count(); ++i) messages += CountMessages(f->message_type(i));
    EXPECT_EQ(f->enum_type_count(), want.enums);
    EXPECT_EQ(messages, want.messages);
    EXPECT_EQ(f->extension_count(), want.extensions);
    EXPECT_EQ(f->service_count(), want.services);
  }
}

TEST_F(Registry, TypesByFullName) {
  struct Want {
    std::string full_name, file;
  };
  // The same short name can occur in two packages: GPUGetRequest is declared in
  // gpumetricssvc.proto and again in gpu.proto, and only the full name separates them.
  const std::vector<Want> messages = {
      {"zelgpu.MetricValue", "countrix.proto"},
      {"zelgpu.GpuMetric", "countrix.proto"},
      {"zelgpu.GpuProfiler", "countrix.proto"},
      {"exportermetrics.MetricConfig", "exporterconfig.proto"},
      {"exportermetrics.GPUMetricConfig.CustomLabelsEntry", "exporterconfig.proto"},
      {"exportermetrics.JXOEMetricConfig.ExtraPodLabelsEntry", "exporterconfig.proto"},
      {"types.SemanticVersion", "types.proto"},
      {"types.Empty", "types.proto"},
      {"gpumetricssvc.GPUState", "gpumetricssvc.proto"},
      {"gpumetricssvc.GPUGetRequest", "gpumetricssvc.proto"},
      {"nicmetricssvc.NICState", "nicmetricssvc.proto"},
      {"zelgpu.GPUGetRequest", "gpu.proto"},
      {"zelgpu.UALDevice", "ual.proto"},
      {"zelgpu.EventSubscribeRequest", "events.proto"},
  };
  for (const Want& w : messages) {
    const pb::Descriptor* d = Pool().FindMessageTypeByName(w.full_name);
    ASSERT_NE(d, nullptr) << w.full_name;
    EXPECT_EQ(d->file()->name(), w.file) << w.full_name;
  }
  const std::vector<Want> enums = {
      {"exportermetrics.GPUMetricField", "exporterconfig.proto"},
      {"exportermetrics.JXOEMetricField", "exporterconfig.proto"},
      {"gpumetricssvc.GPUHealth", "gpumetricssvc.proto"},
      {"nicmetricssvc.AdminState", "nicmetricssvc.proto"},
      {"nicmetricssvc.Health", "nicmetricssvc.proto"},
      {"types.ErrorCode", "types.proto"},
      {"zelgpu.EventId", "events.proto"},
      {"zelgpu.UALFailoverMode", "ual.proto"},
  };
  for (const Want& w : enums) {
    const pb::EnumDescriptor* e = Pool().FindEnumTypeByName(w.full_name);
    ASSERT_NE(e, nullptr) << w.full_name;
    EXPECT_EQ(e->file()->name(), w.file) << w.full_name;
  }
  // The extensions are named after the package that declares them, zelgpu, but they belong to the
  // options of enumeration values; these are the three extensions counted for events.proto above.
  for (const char* ext : {"zelgpu.Category", "zelgpu.Severity", "zelgpu.Description"}) {
    const pb::FieldDescriptor* x = Pool().FindExtensionByName(ext);
    ASSERT_NE(x, nullptr) << ext;
    EXPECT_EQ(x->containing_type()->full_name(), "google.protobuf.EnumValueOptions");
  }
}

TEST_F(Registry, ServicesAndTheirMethods) {
  struct Want {
    std::string service;
    std::vector<std::string> methods;
  };
  // Methods are listed in declaration order. MetricsService exists in two packages with different
  // methods, so the package is part of what a client addresses.
  const std::vector<Want> services = {
      {"gpumetricssvc.MetricsService", {"GetGPUState", "List", "SetError"}},
      {"nicmetricssvc.MetricsService", {"List"}},
      {"zelgpu.EventSvc", {"EventGet"}},
      {"zelgpu.DebugEventSvc", {"EventGen"}},
      {"zelgpu.UALSvc",
       {"UALNetworkPortUpdate", "UALNetworkPortGet", "UALStationUpdate", "UALStationGet",
        "UALDeviceGet", "UALDeviceUpdate", "UALDeviceDatapathReset"}},
  };
  for (const Want& w : services) {
    const pb::ServiceDescriptor* s = Pool().FindServiceByName(w.service);
    ASSERT_NE(s, nullptr) << w.service;
    std::vector<std::string> methods;
    for (int i = 0; i < s->method_count(); ++i) {
      const pb::MethodDescriptor* m = s->method(i);
      // Every listed method is a plain call with one request and one reply; streaming on either
      // side fails.
      EXPECT_FALSE(m->client_streaming() || m->server_streaming()) << m->full_name();
      methods.push_back(m->name());
    }
    EXPECT_EQ(methods, w.methods) << w.service;
  }
  const pb::MethodDescriptor* list = Pool().FindMethodByName("gpumetricssvc.MetricsService.List");
  ASSERT_NE(list, nullptr);
  // The request is protobuf's own Empty. types.proto declares an Empty too, and using that one
  // would change the method's signature.
  EXPECT_EQ(list->input_type()->full_name(), "google.protobuf.Empty");
}

// The agent's GPU schema, built against this program's types.proto.
TEST_F(Registry, GpuRecordsUseTheExportersTypes) {
  const pb::Descriptor* reply = Pool().FindMessageTypeByName("zelgpu.GPUCPERGetResponse");
  ASSERT_NE(reply, nullptr);
  const pb::EnumDescriptor* code = reply->FindFieldByName("ErrorCode")->enum_type();
  // Equal addresses mean the very same type, not just one with the same name.
  EXPECT_EQ(code, Pool().FindEnumTypeByName("types.ErrorCode"));
  // 4224 is declared in this program's ErrorCode and 4101 is not, so the pair tells which set of
  // codes the GPU reply was linked with.
  EXPECT_NE(code->FindValueByNumber(4224), nullptr);
  EXPECT_EQ(code->FindValueByNumber(4101), nullptr);
  EXPECT_EQ(reply->FindFieldByName("ApiStatus")->enum_type()->file()->name(), "types.proto");
}

TEST_F(Registry, EventOptionsOfThisVersion) {
  const pb::EnumDescriptor* id = zelgpu::EventId_descriptor();
  ASSERT_EQ(id->value_count(), 6);
  // The options live inside the descriptor, so the reference stays valid and no copy is needed.
  const pb::EnumValueOptions& fault = id->FindValueByNumber(1)->options();
  EXPECT_EQ(fault.GetExtension(zelgpu::Severity), zelgpu::EVENT_SEVERITY_DEBUG);
  EXPECT_EQ(id->FindValueByNumber(2)->options().GetExtension(zelgpu::Severity),
            zelgpu::EVENT_SEVERITY_INFO);
  const pb::EnumValueOptions& hang = id->FindValueByNumber(5)->options();
  EXPECT_EQ(hang.GetExtension(zelgpu::Description), "GPU command ring hang");
  for (int i = 0; i < id->value_count(); ++i) {
    const pb::EnumValueOptions& o = id->value(i)->options();
    // GetExtension returns a default when an option is missing, which would look like a real
    // value. HasExtension shows that each event sets all three options itself.
    EXPECT_TRUE(o.HasExtension(zelgpu::Category) && o.HasExtension(zelgpu::Severity) &&
                o.HasExtension(zelgpu::Description))
        << id->value(i)->name();
  }
}

TEST_F(Registry, FieldShapesThatAreEasyToGetWrong) {
  const pb::Descriptor* port = Pool().FindMessageTypeByName("zelgpu.UALNetworkPortSpec");
  ASSERT_NE(port, nullptr);
  EXPECT_EQ(port->field_count(), 6);
  // The field is looked up by number because the number is what identifies it in encoded data. Its
  // name is also the name of its message type.
  const pb::FieldDescriptor* mac = port->FindFieldByNumber(6);
  EXPECT_EQ(mac->name(), "AcceleratorMAC");
  EXPECT_TRUE(mac->is_repeated());
  EXPECT_EQ(mac->message_type()->full_name(), "zelgpu.AcceleratorMAC");

  const pb::Descriptor* nic = Pool().FindMessageTypeByName("nicmetricssvc.NICState");
  const pb::Descriptor* gpu = Pool().FindMessageTypeByName("gpumetricssvc.GPUState");
  EXPECT_EQ(nic->FindFieldByName("UUID")->number(), 3);
  EXPECT_EQ(gpu->FindFieldByName("Device")->number(), 5);
  // Health is a plain string here, although the package also declares an enumeration GPUHealth.
  EXPECT_EQ(gpu->FindFieldByName("Health")->type(), pb::FieldDescriptor::TYPE_STRING);

  const pb::Descriptor* nic_config =
      Pool().FindMessageTypeByName("exportermetrics.NICMetricConfig");
  const pb::Descriptor* jxoe_config =
      Pool().FindMessageTypeByName("exportermetrics.JXOEMetricConfig");
  // The same field name has the number 5 in one configuration and 4 in the other, so encoded data
  // of one cannot be read as the other.
  EXPECT_EQ(nic_config->FindFieldByName("ExtraPodLabels")->number(), 5);
  EXPECT_EQ(jxoe_config->FindFieldByName("ExtraPodLabels")->number(), 4);
  const pb::FieldDescriptor* profiler =
      Pool()
          .FindMessageTypeByName("exportermetrics.GPUMetricConfig")
          ->FindFieldByName("ProfilerMetrics");
  // map_value is meant only for the entry type of a map, so the check before it has to be fatal.
  ASSERT_TRUE(profiler->is_map());
  EXPECT_EQ(profiler->message_type()->map_value()->type(), pb::FieldDescriptor::TYPE_BOOL);
}

// Keys of the JSON form are the field names; the descriptors keep the
// mapping's default JSON names, which equal them except for the threshold
// fields.
TEST_F(Registry, JsonNames) {
  const pb::FileDescriptor* ual = Pool().FindFileByName("ual.proto");
  for (int i = 0; i < ual->message_type_count(); ++i) {
    const pb::Descriptor* m = ual->message_type(i);
    // protobuf derives the default JSON name by removing each underscore and capitalising the
    // letter after it. A name without underscores stays as it is, including a leading capital.
    for (int j = 0; j < m->field_count(); ++j)
      EXPECT_EQ(m->field(j)->json_name(), m->field(j)->name());
  }
  const pb::Descriptor* thresholds =
      Pool().FindMessageTypeByName("exportermetrics.GPUHealthThresholds");
  // field(0) goes by position in the declaration, whereas the lookup of 20 below goes by field
  // number.
  EXPECT_EQ(thresholds->field(0)->name(), "GPU_ECC_UNCORRECT_SDMA");
  // The three underscores disappear and the letters after them are capitals already. A writer
  // using json_name would therefore produce other keys than the configuration uses.
  EXPECT_EQ(thresholds->field(0)->json_name(), "GPUECCUNCORRECTSDMA");
  EXPECT_EQ(thresholds->FindFieldByNumber(20)->name(), "GPU_CPER_MAX_AGE");
}

// This case does not use the fixture, so both checks are its own calls.
TEST(SchemaCheck, RepeatedCheckChangesNothing) {
  vitalprobe::Result<void> first = vitalprobe::CheckSchemas();
  ASSERT_TRUE(first.ok()) << first.error();
  const pb::FileDescriptor* types = Pool().FindFileByName("types.proto");
  vitalprobe::Result<void> again = vitalprobe::CheckSchemas();
  ASSERT_TRUE(again.ok()) << again.error();
  // The same address after the second check shows that the file was not registered anew, so
  // descriptors obtained earlier remain usable.
  EXPECT_EQ(Pool().FindFileByName("types.proto"), types);
}

}  // namespace
