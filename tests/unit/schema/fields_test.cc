// Field descriptions of "gpu.proto" that the codec, the JSON form and the
// agent rely on: metadata marks, the reset choice, packed lists, JSON names,
// names with their own letter case, and the shared types of "types.proto".
#include <google/protobuf/descriptor.pb.h>
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "gpu.pb.h"
#include "pool.h"
#include "types.pb.h"

namespace gpu_schema_test {
namespace {

// Walks the descriptors that generated code registers in the pool and compares them with literal
// tables and counts, without building a single message. Pool() and GpuFile() supply the entry
// points, and FieldKey turns a field into the "Message.Field" form that the tables use. Lookups
// return null for an unknown name, so each result is asserted before it is used. A deliberate
// schema change therefore needs the matching row or count changed here as well.
TEST(AgentSchemaFields, MetaOptionIsFieldOption65006) {
  const pb::FieldDescriptor* ext =
      Pool().FindExtensionByNumber(pb::FieldOptions::descriptor(), 65006);
  ASSERT_NE(ext, nullptr);
  EXPECT_EQ(ext->full_name(), "types.Meta");
  EXPECT_EQ(ext->type(), pb::FieldDescriptor::TYPE_STRING);
  EXPECT_EQ(ext->file()->name(), "types.proto");
  EXPECT_EQ(types::kMetaFieldNumber, 65006);
}

// The marks on exactly these fields of "gpu.proto", and on no other.
TEST(AgentSchemaFields, MetadataMarksOnExactlyTheNamedFields) {
  const std::map<std::string, std::string> want = {
      {"GPUSpec.Id", "meta:mandatory,immutable"},
      {"GPUResetRequest.Id", "meta:mandatory"},
      {"GPUComputePartitionSetRequest.Id", "meta:mandatory"},
      {"GPUComputePartitionSetRequest.PartitionType", "meta:mandatory"},
      {"GPUComputePartitionGetRequest.Id", "meta:mandatory"},
      {"GPUMemoryPartitionSetRequest.Id", "meta:mandatory"},
      {"GPUMemoryPartitionSetRequest.PartitionType", "meta:mandatory"},
      {"GPUMemoryPartitionGetRequest.Id", "meta:mandatory"},
  };
  const pb::FileDescriptor* gpu = GpuFile();
  ASSERT_NE(gpu, nullptr);
  std::map<std::string, std::string> got;
  for (int m = 0; m < gpu->message_type_count(); ++m) {
    const pb::Descriptor* msg = gpu->message_type(m);
    for (int f = 0; f < msg->field_count(); ++f) {
      // Only top-level messages are walked, which covers the file as long as no message nests
      // another.
      const pb::FieldOptions& opts = msg->field(f)->options();
      // Only fields that set the option enter the map. Reading the extension without this test
      // would give an empty default for every unmarked field.
      if (opts.HasExtension(types::Meta)) got[FieldKey(msg->field(f))] = opts.GetExtension(types::Meta);
      // A mark must never hide as an unparsed option.
      EXPECT_EQ(opts.GetReflection()->GetUnknownFields(opts).field_count(), 0)
          << FieldKey(msg->field(f));
    }
  }
  // Comparing whole maps catches a missing mark, an extra mark and a changed text in one step, and
  // the failure prints both sides.
  EXPECT_EQ(got, want);
}

TEST(AgentSchemaFields, ResetChoiceOfEightBools) {
  const pb::Descriptor* req = zelgpu::GPUResetRequest::descriptor();
  // The count includes the synthetic oneofs made for proto3 optional fields, so 1 also means that
  // no field of the request is declared optional.
  ASSERT_EQ(req->oneof_decl_count(), 1);
  const pb::OneofDescriptor* reset = req->oneof_decl(0);
  EXPECT_EQ(reset->name(), "reset");
  const std::vector<std::string> members = {
      "ResetClocks",          "ResetFans",          "ResetPowerProfile",     "ResetPowerOverDrive",
      "ResetZLKError",        "ResetPerfDeterminism", "ResetComputePartition", "ResetNPSMode"};
  // Fatal on a mismatch, because the loop below indexes members by the position in the oneof.
  ASSERT_EQ(reset->field_count(), static_cast<int>(members.size()));
  for (int i = 0; i < reset->field_count(); ++i) {
    const pb::FieldDescriptor* f = reset->field(i);
    EXPECT_EQ(f->name(), members[i]);
    // Number 1 belongs to Id, so the choices start at 2: ResetClocks is 2 and the last,
    // ResetNPSMode at i = 7, is 9.
    EXPECT_EQ(f->number(), i + 2);
    EXPECT_EQ(f->type(), pb::FieldDescriptor::TYPE_BOOL);
  }
  EXPECT_EQ(req->field(0)->containing_oneof(), nullptr);  // Id stays outside
}

// Every repeated number, enumeration or float of the file is packed, and it
// is the only oneof of the file.
TEST(AgentSchemaFields, RepeatedScalarsPackedAndOneChoice) {
  const pb::FileDescriptor* gpu = GpuFile();
  ASSERT_NE(gpu, nullptr);
  int packed = 0;
  int oneofs = 0;
  for (int m = 0; m < gpu->message_type_count(); ++m) {
    const pb::Descriptor* msg = gpu->message_type(m);
    oneofs += msg->oneof_decl_count();
    for (int f = 0; f < msg->field_count(); ++f) {
      const pb::FieldDescriptor* field = msg->field(f);
      // Strings, bytes and messages cannot be packed, so repeated fields of those types, such as
      // GPUStatus.GPUPartition, are passed over.
      if (!field->is_repeated() || !field->is_packable()) continue;
      EXPECT_TRUE(field->is_packed()) << FieldKey(field);
      // Counting keeps the loop from passing when it finds nothing to check, and makes a newly
      // added packable list show up as a changed total.
      ++packed;
    }
  }
  // QRXProcessId, HBMTemperature, five lists of GPUUsage, eight of
  // GPUViolationStats, ZFId.
  EXPECT_EQ(packed, 16);
  EXPECT_EQ(oneofs, 1);
}

// The JSON key of a field is its schema name, spelled exactly.
TEST(AgentSchemaFields, JsonNameIsTheFieldName) {
  // The default JSON name drops underscores and capitalizes the letter after each, so a field
  // power_cap would become powerCap and fail here. Names without underscores come through
  // unchanged.
  for (const char* file : {"gpu.proto", "types.proto"}) {
    const pb::FileDescriptor* fd = Pool().FindFileByName(file);
    ASSERT_NE(fd, nullptr);
    for (int m = 0; m < fd->message_type_count(); ++m) {
      const pb::Descriptor* msg = fd->message_type(m);
      for (int f = 0; f < msg->field_count(); ++f)
        EXPECT_EQ(msg->field(f)->json_name(), msg->field(f)->name()) << FieldKey(msg->field(f));
    }
  }
}

// Names whose letter case is easy to get wrong, with number and type.
struct FieldRow {
  // "Message.Field" without the package; the test adds "zelgpu." itself. The dot is required,
  // since the key is split there.
  const char* key;
  int number;
  // The declared schema type rather than the C++ type, so that bytes and string stay distinct
  // although both are held as std::string.
  pb::FieldDescriptor::Type type;
  // Kept apart from type, because a repeated field reports the type of its elements.
  bool repeated;
};

// Some rows are near twins that differ in case, such as ZLKNeighbor0TxNOPs and
// ZLKNeighbor0TXBeats. Copy the spelling from the schema instead of making it uniform.
const FieldRow kFields[] = {
    {"GPUStatus.QRXProcessId", 15, pb::FieldDescriptor::TYPE_UINT32, true},
    {"GPUStatus.QRXId", 25, pb::FieldDescriptor::TYPE_UINT64, false},
    {"GPUStatus.FWTimestamp", 21, pb::FieldDescriptor::TYPE_UINT64, false},
    {"GPUStatus.DRMRenderId", 27, pb::FieldDescriptor::TYPE_UINT32, false},
    {"GPUStatus.GPUPartition", 23, pb::FieldDescriptor::TYPE_BYTES, true},
    {"GPUStatus.PhysicalGPU", 24, pb::FieldDescriptor::TYPE_BYTES, false},
    {"GPUVRAMStatus.Size", 3, pb::FieldDescriptor::TYPE_UINT64, false},
    {"ProcessInfo.PId", 1, pb::FieldDescriptor::TYPE_UINT32, false},
    {"ProcessInfo.CUOccupancy", 2, pb::FieldDescriptor::TYPE_UINT32, false},
    {"GPUPCIeStatus.PCIeBusId", 3, pb::FieldDescriptor::TYPE_STRING, false},
    {"GPUStats.EnergyConsumed", 7, pb::FieldDescriptor::TYPE_DOUBLE, false},
    {"GPUStats.ZLKWAFLCorrectableErrors", 22, pb::FieldDescriptor::TYPE_UINT64, false},
    {"GPUStats.ZLKNeighbor0TxNOPs", 48, pb::FieldDescriptor::TYPE_UINT64, false},
    {"GPUStats.ZLKNeighbor0TXBeats", 51, pb::FieldDescriptor::TYPE_UINT64, false},
    {"GPUStats.ZLKNeighbor1TXBeats", 55, pb::FieldDescriptor::TYPE_UINT64, false},
    {"GPUStats.ZLKNeighbor5TxThroughput", 61, pb::FieldDescriptor::TYPE_UINT64, false},
    {"GPUStats.MPIODeferredErrors", 88, pb::FieldDescriptor::TYPE_UINT64, false},
    {"GPUStats.UbbPowerCap", 90, pb::FieldDescriptor::TYPE_UINT64, false},
    {"GPUTemperatureStats.HBMTemperature", 4, pb::FieldDescriptor::TYPE_FLOAT, true},
    {"GPUViolationStats.GFXBelowHostLimitTHMAccumulated", 13, pb::FieldDescriptor::TYPE_UINT64,
     true},
    {"GPUPCIeStats.NACKSentCount", 4, pb::FieldDescriptor::TYPE_UINT64, false},
    {"GPUPCIeStats.BiDirBandwidth", 8, pb::FieldDescriptor::TYPE_UINT64, false},
    {"GPUGetFilter.SkipUALinkStatus", 5, pb::FieldDescriptor::TYPE_BOOL, false},
    {"GPUGetFilter.SkipECCStats", 7, pb::FieldDescriptor::TYPE_BOOL, false},
    {"CPEREntry.ZFId", 7, pb::FieldDescriptor::TYPE_UINT64, true},
    {"GPUCPERGetResponse.CPER", 3, pb::FieldDescriptor::TYPE_MESSAGE, true},
};

TEST(AgentSchemaFields, NamesWithTheirOwnLetterCase) {
  for (const FieldRow& row : kFields) {
    SCOPED_TRACE(row.key);
    const std::string key = row.key;
    // For "GPUStatus.QRXId" the dot is at 9, which gives message "zelgpu.GPUStatus" and field
    // "QRXId".
    const size_t dot = key.find('.');
    const pb::Descriptor* msg = Pool().FindMessageTypeByName("zelgpu." + key.substr(0, dot));
    ASSERT_NE(msg, nullptr);
    // FindFieldByName compares case exactly, so a misspelled row yields null. The assert after it
    // leaves the whole test, and the rows that follow are then not checked.
    const pb::FieldDescriptor* f = msg->FindFieldByName(key.substr(dot + 1));
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->number(), row.number);
    EXPECT_EQ(f->type(), row.type);
    EXPECT_EQ(f->is_repeated(), row.repeated);
  }
}

// Every ApiStatus and ErrorCode field is the enumeration of "types.proto",
// at field 1 and 2 of its reply.
TEST(AgentSchemaFields, RepliesUseTheSharedStatusTypes) {
  const pb::FileDescriptor* gpu = GpuFile();
  ASSERT_NE(gpu, nullptr);
  int replies = 0;
  for (int m = 0; m < gpu->message_type_count(); ++m) {
    const pb::Descriptor* msg = gpu->message_type(m);
    const pb::FieldDescriptor* status = msg->FindFieldByName("ApiStatus");
    const pb::FieldDescriptor* code = msg->FindFieldByName("ErrorCode");
    // Messages with neither field are no replies. One that has just one of the two still goes on,
    // and fails at the asserts below.
    if (status == nullptr && code == nullptr) continue;
    SCOPED_TRACE(msg->name());
    ++replies;
    ASSERT_NE(status, nullptr);
    ASSERT_NE(code, nullptr);
    EXPECT_EQ(status->number(), 1);
    // A pool holds one descriptor per type, so comparing pointers proves it is the shared
    // enumeration and not a copy with equal names. A field that is no enumeration gives null here
    // and fails too.
    EXPECT_EQ(status->enum_type(), types::ApiStatus_descriptor());
    EXPECT_EQ(code->number(), 2);
    EXPECT_EQ(code->enum_type(), types::ErrorCode_descriptor());
  }
  // One reply for each of the nine service methods. The total also catches a reply that lost both
  // fields and was skipped above.
  EXPECT_EQ(replies, 9);
}

}  // namespace
}  // namespace gpu_schema_test
