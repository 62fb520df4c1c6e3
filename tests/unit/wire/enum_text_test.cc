// Enumeration text and the two lookups, on the agent enumerations.
#include <climits>
#include <string>

#include <gtest/gtest.h>

#include "events.pb.h"
#include "gpu.pb.h"
#include "gpu_watch.pb.h"
#include "topo.pb.h"
#include "types.pb.h"
#include "wire/enum_text.h"

namespace {

namespace pb = google::protobuf;

// Checks the text made for enumeration numbers, then the name and number lookups, against
// descriptors that Enum finds by full name in the generated pool. A misspelled type name is
// reported here, but the null descriptor is still returned to the caller.
const pb::EnumDescriptor* Enum(const char* full_name) {
  const pb::EnumDescriptor* e = pb::DescriptorPool::generated_pool()->FindEnumTypeByName(full_name);
  EXPECT_NE(e, nullptr) << full_name;
  return e;
}

// Numbers with gaps between them are the point of many cases: ErrorCode names 65536 and 536870911
// but not 4103, which comes out as digits. INT_MIN is included because its magnitude, 2147483648,
// does not fit in an int.
TEST(EnumText, NameOrDecimalNumber) {
  struct Case {
    const char* type;
    int value;
    const char* text;
  } cases[] = {
      {"zelgpu.GPUAdminState", 1, "GPU_ADMIN_STATE_UP"},
      {"zelgpu.GPUAdminState", 7, "7"},
      {"zelgpu.GPUAdminState", -3, "-3"},
      {"zelgpu.GPUAdminState", INT_MIN, "-2147483648"},
      {"types.ApiStatus", 5, "API_STATUS_NOT_FOUND"},
      {"types.ApiStatus", 9, "9"},
      {"types.ErrorCode", 65536, "ERR_CODE_SMI_GPU_POWER_CAP_OUT_OF_RANGE"},
      {"types.ErrorCode", 536870911, "ERR_CODE_UNKNOWN"},
      {"types.ErrorCode", 4103, "4103"},
      {"zelgpu.VRAMType", 15, "VRAM_TYPE_UNKNOWN"},
      {"zelgpu.CPERNotificationType", 12, "CPER_NOTIFICATION_TYPE_CXL_COMPONENT"},
      {"zelgpu.EventId", 14, "14"},
      {"zelgpu.EventCategory", 255, "EVENT_CATEGORY_OTHER"},
      {"zelgpu.EventCategory", 1, "1"},
      {"zelgpu.GPUWatchAttrId", 139, "GPU_WATCH_ATTR_ID_ENERGY_CONSUMED"},
      {"zelgpu.GPUWatchAttrId", 140, "140"},
      {"zelgpu.IOLinkType", 7, "7"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(wire::EnumText(Enum(c.type), c.value), c.text) << c.type << " " << c.value;
  }
}

TEST(EnumText, Lookups) {
  const pb::EnumDescriptor* code = Enum("types.ErrorCode");
  EXPECT_EQ(wire::EnumValue(code, "ERR_CODE_UNKNOWN"), 536870911);
  // Matching is case-sensitive, and a miss is nullopt rather than 0, since 0 can be a real value.
  EXPECT_EQ(wire::EnumValue(code, "err_code_unknown"), std::nullopt);
  EXPECT_EQ(wire::EnumValue(code, ""), std::nullopt);
  EXPECT_EQ(wire::EnumName(code, 4097), "ERR_CODE_GPU_OVERDRIVE_OUT_OF_RANGE");
  EXPECT_EQ(wire::EnumName(code, 1), std::nullopt);
  // Every value of a table maps both ways.
  const pb::EnumDescriptor* attr = Enum("zelgpu.GPUWatchAttrId");
  ASSERT_EQ(attr->value_count(), 140);
  // i serves as both position and number, so this also requires the values to run from 0 to 139
  // without gaps.
  for (int i = 0; i < attr->value_count(); ++i) {
    std::optional<std::string_view> name = wire::EnumName(attr, i);
    ASSERT_TRUE(name) << i;
    EXPECT_EQ(wire::EnumValue(attr, *name), i);
  }
}

}  // namespace
