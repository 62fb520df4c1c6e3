// Files, messages and enumerations of "gpu.proto" and "types.proto" as
// registered in the generated descriptor pool: names, positions (their index
// paths) and lookups by full name.
#include <google/protobuf/message.h>
#include <gtest/gtest.h>

#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "gpu.pb.h"
#include "pool.h"
#include "types.pb.h"

namespace gpu_schema_test {
namespace {

// Compares what the generated pool holds with tables of expected names, positions and counts,
// going from files to messages to enumerations and their values. The row order of kGpuMessages is
// itself the expected message index, while kEnums states its indexes outright, and both tables
// serve more than one test. Split only prepares the build's file list for the registration test.
// Adding, removing or moving a declaration in the schema means updating the tables together with
// the literal counts and indexes in the tests.
std::vector<std::string> Split(const std::string& list) {
  std::vector<std::string> out;
  std::stringstream in(list);
  // Empty input gives no items, and a trailing comma adds none, but two commas in a row give an
  // empty name. Blanks are kept, so "a, b" yields "a" and " b".
  for (std::string item; std::getline(in, item, ',');) out.push_back(item);
  return out;
}

TEST(AgentSchemaFiles, GpuAndTypesRegisteredUnderTheirNames) {
  const pb::FileDescriptor* types = Pool().FindFileByName("types.proto");
  ASSERT_NE(types, nullptr);
  EXPECT_EQ(types->package(), "types");
  EXPECT_EQ(types->syntax(), pb::FileDescriptor::SYNTAX_PROTO3);
  // These counts cover top-level declarations only; nested ones would be counted by their
  // enclosing message.
  EXPECT_EQ(types->message_type_count(), 1);
  EXPECT_EQ(types->enum_type_count(), 2);
  EXPECT_EQ(types->service_count(), 0);

  const pb::FileDescriptor* gpu = GpuFile();
  ASSERT_NE(gpu, nullptr);
  EXPECT_EQ(gpu->package(), "zelgpu");
  EXPECT_EQ(gpu->syntax(), pb::FileDescriptor::SYNTAX_PROTO3);
  // Fatal, because dependency(0) below is valid only when there is an import.
  ASSERT_EQ(gpu->dependency_count(), 1);
  // Both descriptors come from the same pool, so equal pointers mean that the import resolved to
  // this very file.
  EXPECT_EQ(gpu->dependency(0), types);
  EXPECT_EQ(gpu->message_type_count(), 48);
  EXPECT_EQ(gpu->enum_type_count(), 15);
  EXPECT_EQ(gpu->service_count(), 2);
  EXPECT_EQ(gpu->extension_count(), 0);
}

// Every schema file that the build compiled, under its bare name: a file
// given to protoc by another path would register as, e.g., "agent/gpu.proto".
TEST(AgentSchemaFiles, EveryCompiledFileRegistered) {
  // The macro has to expand to a string of file names separated by commas, without blanks, because
  // each piece is looked up exactly as it stands.
  const std::vector<std::string> files = Split(ZEL_AGENT_SCHEMA_FILES);
  // Without this an empty list would skip the loop and the test would pass with nothing checked.
  ASSERT_FALSE(files.empty());
  for (const std::string& name : files) {
    SCOPED_TRACE(name);
    const pb::FileDescriptor* file = Pool().FindFileByName(name);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->package(), name == "types.proto" ? "types" : "zelgpu");
    // types.proto is left out because a file cannot import itself.
    if (name != "types.proto") {
      // dependency() lists direct imports only, so reaching types.proto through another file does
      // not count.
      bool imports_types = false;
      for (int i = 0; i < file->dependency_count(); ++i)
        imports_types |= file->dependency(i)->name() == "types.proto";
      EXPECT_TRUE(imports_types);
    }
  }
}

// Message position in "gpu.proto" and its field count; fields are numbered
// 1 to count in declaration order in every message of the file.
struct MessageRow {
  // Without the package; the tests put "zelgpu." in front.
  const char* name;
  // Also the highest field number, since numbering is checked to be dense from 1.
  int fields;
};

// Rows follow the declaration order of the schema. A message inserted in the middle needs its row
// at the same place, and it also shifts the literal indexes in GeneratedTypesReportTheirIndexPath.
const MessageRow kGpuMessages[] = {
    {"GPUClockFrequencyRange", 3},
    {"GPURASSpec", 0},
    {"GPUPowerCap", 2},
    {"GPUSpec", 10},
    {"GPUZLKStatus", 3},
    {"GPUClockStatus", 6},
    {"GPUVoltageCurvePoint", 3},
    {"GPURASStatus", 0},
    {"GPUFirmwareVersion", 2},
    {"GPUPCIeStatus", 8},
    {"GPUVRAMStatus", 4},
    {"GPUBadPageRecord", 4},
    {"GPUBadPageGetRequest", 1},
    {"GPUBadPageGetResponse", 3},
    {"GPUStatus", 31},
    {"GPUTemperatureStats", 4},
    {"GPUUsage", 8},
    {"GPUMemoryUsage", 2},
    {"GPUPCIeStats", 8},
    {"GPUVoltage", 3},
    {"GPUVRAMUsage", 9},
    {"GPUZLKLinkStats", 2},
    {"GPUViolationStats", 19},
    {"ProcessInfo", 2},
    {"GPUProcessStatus", 1},
    {"GPUStats", 90},
    {"GPU", 3},
    {"GPUGetFilter", 11},
    {"GPUGetRequest", 2},
    {"GPUGetResponse", 3},
    {"GPUUpdateRequest", 1},
    {"GPUUpdateResponse", 2},
    {"GPUResetRequest", 9},
    {"GPUResetResponse", 2},
    {"GPUComputePartitionSetRequest", 2},
    {"GPUComputePartitionSetResponse", 2},
    {"GPUComputePartitionGetRequest", 1},
    {"GPUComputePartition", 3},
    {"GPUComputePartitionGetResponse", 3},
    {"GPUMemoryPartitionSetRequest", 2},
    {"GPUMemoryPartitionSetResponse", 2},
    {"GPUMemoryPartitionGetRequest", 1},
    {"GPUMemoryPartition", 2},
    {"GPUMemoryPartitionGetResponse", 3},
    {"GPUCPERGetRequest", 2},
    {"CPEREntry", 7},
    {"GPUCPEREntry", 2},
    {"GPUCPERGetResponse", 3},
};

TEST(AgentSchemaMessages, GpuMessagesInTheirPositions) {
  const pb::FileDescriptor* gpu = GpuFile();
  ASSERT_NE(gpu, nullptr);
  // The sizes must agree before the loop, which uses the message index to pick the row.
  ASSERT_EQ(gpu->message_type_count(), static_cast<int>(std::size(kGpuMessages)));
  for (int i = 0; i < gpu->message_type_count(); ++i) {
    const pb::Descriptor* msg = gpu->message_type(i);
    const MessageRow& row = kGpuMessages[i];
    SCOPED_TRACE(row.name);
    EXPECT_EQ(msg->name(), row.name);
    EXPECT_EQ(msg->full_name(), std::string("zelgpu.") + row.name);
    // A map field would create a nested entry type, so zero also rules out maps. It is what lets
    // tests that walk only the top level see every message.
    EXPECT_EQ(msg->nested_type_count(), 0);
    ASSERT_EQ(msg->field_count(), row.fields);
    // field(f) goes by declaration order, so both a gap and a swapped pair fail. GPUStatus with 31
    // fields must number them 1 to 31 in turn; dropping field 5 would put number 6 at f = 4, where
    // 5 is expected.
    for (int f = 0; f < msg->field_count(); ++f) EXPECT_EQ(msg->field(f)->number(), f + 1);
  }
}

// Each record type is registered: the runtime finds it by full name and has
// a generated prototype for it.
TEST(AgentSchemaMessages, RecordTypesRegisteredByFullName) {
  // types.Empty is the only message of types.proto. Together with the table this makes 49 names.
  std::vector<std::string> names = {"types.Empty"};
  for (const MessageRow& row : kGpuMessages) names.push_back(std::string("zelgpu.") + row.name);
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    const pb::Descriptor* desc = Pool().FindMessageTypeByName(name);
    ASSERT_NE(desc, nullptr);
    // The generated factory returns null for a descriptor it has no compiled class for. The
    // prototype belongs to the factory and must not be deleted.
    const pb::Message* proto = pb::MessageFactory::generated_factory()->GetPrototype(desc);
    ASSERT_NE(proto, nullptr);
    // Pointer equality shows that the compiled class is tied to the pool's descriptor for that
    // name.
    EXPECT_EQ(proto->GetDescriptor(), desc);
  }
}

// The generated classes report the file and the index path of their type.
TEST(AgentSchemaMessages, GeneratedTypesReportTheirIndexPath) {
  const pb::FileDescriptor* types = Pool().FindFileByName("types.proto");
  const pb::FileDescriptor* gpu = GpuFile();
  ASSERT_NE(types, nullptr);
  ASSERT_NE(gpu, nullptr);

  EXPECT_EQ(zelgpu::GPUSpec::descriptor()->file(), gpu);
  // Indexes count from 0, so 3 is the fourth row of kGpuMessages and 47 the last of its 48.
  EXPECT_EQ(zelgpu::GPUSpec::descriptor()->index(), 3);
  EXPECT_EQ(zelgpu::GPUCPERGetResponse::descriptor()->index(), 47);
  EXPECT_EQ(types::Empty::descriptor()->file(), types);
  EXPECT_EQ(types::Empty::descriptor()->index(), 0);
  EXPECT_EQ(types::Empty::descriptor()->field_count(), 0);

  EXPECT_EQ(zelgpu::CPERNotificationType_descriptor()->file(), gpu);
  // The last of the 15 enumerations in the file.
  EXPECT_EQ(zelgpu::CPERNotificationType_descriptor()->index(), 14);
  EXPECT_EQ(types::ApiStatus_descriptor()->file(), types);
  EXPECT_EQ(types::ApiStatus_descriptor()->index(), 0);
  EXPECT_EQ(types::ErrorCode_descriptor()->index(), 1);
}

// Enumeration position in its file and number of values.
struct EnumRow {
  const char* file;
  // With the package, unlike the message table, because the rows span two packages.
  const char* full_name;
  // Counted within the file, so it starts again at 0 for types.proto.
  int index;
  int values;
};

// Covers all 15 enumerations of gpu.proto and both of types.proto. The file tests hold the same
// totals, so a new enumeration is noticed there even when it has no row here.
const EnumRow kEnums[] = {
    {"gpu.proto", "zelgpu.GPUAdminState", 0, 3},
    {"gpu.proto", "zelgpu.GPUClockType", 1, 9},
    {"gpu.proto", "zelgpu.GPUPerformanceLevel", 2, 8},
    {"gpu.proto", "zelgpu.GPUComputePartitionType", 3, 6},
    {"gpu.proto", "zelgpu.GPUMemoryPartitionType", 4, 5},
    {"gpu.proto", "zelgpu.GPUVirtualizationMode", 5, 5},
    {"gpu.proto", "zelgpu.GPUPowerCapType", 6, 3},
    {"gpu.proto", "zelgpu.GPUOperStatus", 7, 3},
    {"gpu.proto", "zelgpu.GPUZLKErrorStatus", 8, 4},
    {"gpu.proto", "zelgpu.PCIeSlotType", 9, 5},
    {"gpu.proto", "zelgpu.VRAMType", 10, 16},
    {"gpu.proto", "zelgpu.GPUThrottlingStatus", 11, 3},
    {"gpu.proto", "zelgpu.GPUPageStatus", 12, 4},
    {"gpu.proto", "zelgpu.CPERSeverity", 13, 4},
    {"gpu.proto", "zelgpu.CPERNotificationType", 14, 13},
    {"types.proto", "types.ApiStatus", 0, 9},
    {"types.proto", "types.ErrorCode", 1, 10},
};

TEST(AgentSchemaEnums, InTheirPositionsWithTheirValueCounts) {
  for (const EnumRow& row : kEnums) {
    SCOPED_TRACE(row.full_name);
    const pb::EnumDescriptor* e = Pool().FindEnumTypeByName(row.full_name);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->file()->name(), row.file);
    EXPECT_EQ(e->index(), row.index);
    EXPECT_EQ(e->value_count(), row.values);
    // Checks the index in the other direction: the position in the file must lead back to the same
    // descriptor.
    EXPECT_EQ(e->file()->enum_type(row.index), e);
  }
}

// All but ErrorCode run from 0 without gaps, in declaration order.
TEST(AgentSchemaEnums, ValuesRunFromZeroWithoutGaps) {
  for (const EnumRow& row : kEnums) {
    // Its numbers jump from 0 to 4096, so it gets a literal list below.
    if (std::string(row.full_name) == "types.ErrorCode") continue;
    SCOPED_TRACE(row.full_name);
    const pb::EnumDescriptor* e = Pool().FindEnumTypeByName(row.full_name);
    ASSERT_NE(e, nullptr);
    // value(i) follows declaration order, so a gap, a swap or an alias that repeats a number all
    // break the match with i.
    for (int i = 0; i < e->value_count(); ++i) EXPECT_EQ(e->value(i)->number(), i);
  }
  const pb::EnumDescriptor* codes = types::ErrorCode_descriptor();
  const std::vector<int> want = {0, 4096, 4097, 4098, 4099, 4100, 4101, 4102, 65536, 536870911};
  std::vector<int> got;
  for (int i = 0; i < codes->value_count(); ++i) got.push_back(codes->value(i)->number());
  // Comparing the vectors checks the order and the count along with the numbers.
  EXPECT_EQ(got, want);
}

// One number and name pair of an enumeration. enum_name includes the package, because it goes to
// the pool lookup unchanged.
struct ValueRow {
  const char* enum_name;
  int number;
  const char* name;
};

// A selection, not the full set: GPUClockType has nine values but only 3 and 8 are listed. Values
// without a row are covered by count and number alone, so renaming one of them goes unnoticed
// here.
const ValueRow kValues[] = {
    {"zelgpu.GPUAdminState", 0, "GPU_ADMIN_STATE_NONE"},
    {"zelgpu.GPUAdminState", 1, "GPU_ADMIN_STATE_UP"},
    {"zelgpu.GPUAdminState", 2, "GPU_ADMIN_STATE_DOWN"},
    {"zelgpu.GPUClockType", 3, "GPU_CLOCK_TYPE_SYSTEM"},
    {"zelgpu.GPUClockType", 8, "GPU_CLOCK_TYPE_DATA"},
    {"zelgpu.GPUPerformanceLevel", 5, "GPU_PERF_LEVEL_STABLE_MIN_MCLK"},
    {"zelgpu.GPUPerformanceLevel", 7, "GPU_PERF_LEVEL_MANUAL"},
    {"zelgpu.GPUComputePartitionType", 2, "GPU_COMPUTE_PARTITION_TYPE_DPX"},
    {"zelgpu.GPUComputePartitionType", 5, "GPU_COMPUTE_PARTITION_TYPE_CPX"},
    {"zelgpu.GPUMemoryPartitionType", 3, "GPU_MEMORY_PARTITION_TYPE_NPS4"},
    {"zelgpu.GPUMemoryPartitionType", 4, "GPU_MEMORY_PARTITION_TYPE_NPS8"},
    {"zelgpu.GPUVirtualizationMode", 1, "GPU_VIRTUALIZATION_MODE_BAREMETAL"},
    {"zelgpu.GPUVirtualizationMode", 4, "GPU_VIRTUALIZATION_MODE_PASSTHROUGH"},
    {"zelgpu.GPUPowerCapType", 1, "GPU_POWER_CAP_TYPE_PPT0"},
    {"zelgpu.GPUPowerCapType", 2, "GPU_POWER_CAP_TYPE_PPT1"},
    {"zelgpu.GPUOperStatus", 1, "GPU_OPER_STATUS_UP"},
    {"zelgpu.GPUZLKErrorStatus", 0, "GPU_ZLK_STATUS_NONE"},
    {"zelgpu.GPUZLKErrorStatus", 3, "GPU_ZLK_STATUS_MULTIPLE_ERROR"},
    {"zelgpu.PCIeSlotType", 2, "PCIE_SLOT_TYPE_OAM"},
    {"zelgpu.PCIeSlotType", 4, "PCIE_SLOT_TYPE_UNKNOWN"},
    {"zelgpu.VRAMType", 3, "VRAM_TYPE_HBM2E"},
    {"zelgpu.VRAMType", 14, "VRAM_TYPE_GDDR7"},
    {"zelgpu.VRAMType", 15, "VRAM_TYPE_UNKNOWN"},
    {"zelgpu.GPUThrottlingStatus", 2, "GPU_THROTTLING_STATUS_ON"},
    {"zelgpu.GPUPageStatus", 3, "GPU_PAGE_STATUS_UNRESERVABLE"},
    {"zelgpu.CPERSeverity", 1, "CPER_SEVERITY_NON_FATAL_UNCORRECTED"},
    {"zelgpu.CPERSeverity", 2, "CPER_SEVERITY_FATAL"},
    {"zelgpu.CPERSeverity", 3, "CPER_SEVERITY_NON_FATAL_CORRECTED"},
    {"zelgpu.CPERNotificationType", 9, "CPER_NOTIFICATION_TYPE_SEA"},
    {"zelgpu.CPERNotificationType", 12, "CPER_NOTIFICATION_TYPE_CXL_COMPONENT"},
    {"types.ApiStatus", 0, "API_STATUS_OK"},
    {"types.ApiStatus", 5, "API_STATUS_NOT_FOUND"},
    {"types.ApiStatus", 8, "API_STATUS_IN_USE"},
    {"types.ErrorCode", 4097, "ERR_CODE_GPU_OVERDRIVE_OUT_OF_RANGE"},
    {"types.ErrorCode", 4102, "ERR_CODE_GPU_POWER_CAP_OUT_OF_RANGE"},
    {"types.ErrorCode", 65536, "ERR_CODE_SMI_GPU_POWER_CAP_OUT_OF_RANGE"},
    {"types.ErrorCode", 536870911, "ERR_CODE_UNKNOWN"},
};

TEST(AgentSchemaEnums, NamedValuesBothWays) {
  for (const ValueRow& row : kValues) {
    SCOPED_TRACE(row.name);
    const pb::EnumDescriptor* e = Pool().FindEnumTypeByName(row.enum_name);
    ASSERT_NE(e, nullptr);
    // The two lookups are checked separately, so number to name and name to number must both agree
    // with the row.
    const pb::EnumValueDescriptor* by_number = e->FindValueByNumber(row.number);
    ASSERT_NE(by_number, nullptr);
    EXPECT_EQ(by_number->name(), row.name);
    const pb::EnumValueDescriptor* by_name = e->FindValueByName(row.name);
    ASSERT_NE(by_name, nullptr);
    EXPECT_EQ(by_name->number(), row.number);
  }
}

TEST(AgentSchemaEnums, LookupsOutsideTheTableFindNothing) {
  EXPECT_EQ(zelgpu::GPUAdminState_descriptor()->FindValueByNumber(7), nullptr);
  // GPUAdminState runs from 0 to 2, so 7 and -3 lie on either side of it. A number without a value
  // gives null, which callers have to handle.
  EXPECT_EQ(zelgpu::GPUAdminState_descriptor()->FindValueByNumber(-3), nullptr);
  // ApiStatus has nine values, 0 to 8, so 9 is the first number past the end.
  EXPECT_EQ(types::ApiStatus_descriptor()->FindValueByNumber(9), nullptr);
  // Names are matched with their letter case.
  EXPECT_EQ(types::ErrorCode_descriptor()->FindValueByName("err_code_unknown"), nullptr);
}

}  // namespace
}  // namespace gpu_schema_test
