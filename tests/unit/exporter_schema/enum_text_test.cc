// Enumeration texts and name lookups of the exporter's schemas, by the rule
// shared with the agent's: the first name declared for a number, else the
// number in decimal.
#include "wire/enum_text.h"

#include <google/protobuf/descriptor.h>
#include <google/protobuf/descriptor.pb.h>
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace {

namespace pb = google::protobuf;

// Looks an enumeration up by its package-qualified name among the schemas linked into the program.
// An unknown name records a failure and returns null.
const pb::EnumDescriptor* Enum(const std::string& full_name) {
  const pb::EnumDescriptor* e = pb::DescriptorPool::generated_pool()->FindEnumTypeByName(full_name);
  EXPECT_NE(e, nullptr) << full_name;
  return e;
}

TEST(EnumText, NamedAndUnnamedNumbers) {
  struct Case {
    std::string enum_name;
    int value;
    std::string text;
  };
  // Many cases sit on either side of a gap. In GPUMetricField 141 has a name and 142 does not, 801
  // to 838 is bounded by the unnamed 800 and 839, and 1013 is followed by the unnamed 1014.
  // Negative numbers take the decimal form too, down to the smallest int, which is written as a
  // subtraction because 2147483648 itself does not fit an int.
  const std::vector<Case> cases = {
      {"exportermetrics.GPUMetricField", 89, "GPU_HEALTH"},
      {"exportermetrics.GPUMetricField", 141, "GPU_ECC_DEFERRED_MPIO"},
      {"exportermetrics.GPUMetricField", 142, "142"},
      {"exportermetrics.GPUMetricField", 800, "800"},
      {"exportermetrics.GPUMetricField", 801, "GPU_PROF_GRBM_GUI_ACTIVE"},
      {"exportermetrics.GPUMetricField", 838, "GPU_PROF_CPF_CPF_TCIU_STALL"},
      {"exportermetrics.GPUMetricField", 839, "839"},
      {"exportermetrics.GPUMetricField", 1000, "GPU_PROF_FETCH_SIZE"},
      {"exportermetrics.GPUMetricField", 1013, "GPU_PROF_SIMD_UTILIZATION"},
      {"exportermetrics.GPUMetricField", 1014, "1014"},
      // Aliases are declared last, so a shared number reads the first name.
      {"exportermetrics.NICMetricField", 520, "ETH_FRAMES_RX_PRI_0"},
      {"exportermetrics.NICMetricField", 535, "ETH_FRAMES_TX_PRI_7"},
      {"exportermetrics.NICMetricField", 57, "57"},
      {"exportermetrics.NICMetricField", 99, "99"},
      {"exportermetrics.NICMetricField", 578, "ETH_FRAMES_TX_PRIPAUSE"},
      {"exportermetrics.MetricLabel", 0, "CLUSTER_NAME"},
      {"exportermetrics.MetricLabel", 3, "POD"},
      {"exportermetrics.MetricLabel", 8, "JOB_PARTITION"},
      {"exportermetrics.GPUMetricLabel", 0, "GPU_UUID"},
      {"exportermetrics.LogLevel", 0, "DEBUG"},
      {"exportermetrics.LogLevel", -1, "-1"},
      {"exportermetrics.LogLevel", 5, "5"},
      {"exportermetrics.NICMetricLabel", 2, "FIRMWARE_VERSION"},
      {"exportermetrics.JXOEMetricField", 21, "JXOE_FEC_CODEWORD_SYMBOL_ERRORS15"},
      {"gpumetricssvc.GPUHealth", 3, "3"},
      {"nicmetricssvc.AdminState", 0, "UP"},
      {"nicmetricssvc.Health", 2, "UNHEALTHY"},
      {"zelgpu.UALEncapType", 1, "UAL_ENCAP_TYPE_JXoE_ETH"},
      {"zelgpu.UALEncapType", 9, "9"},
      {"zelgpu.UALCryptoKeyId", 2, "UAL_CRYPTO_KEY_ID_1"},
      {"zelgpu.EventId", 5, "EVENT_ID_RING_HANG"},
      {"zelgpu.EventId", 6, "6"},
      {"zelgpu.EventCategory", 255, "EVENT_CATEGORY_OTHER"},
      {"types.ApiStatus", 5, "API_STATUS_NOT_FOUND"},
      {"types.ErrorCode", 4224, "ERR_CODE_UAL_DEVICE_INVALID_ACCELERATOR_CONFIG"},
      {"types.ErrorCode", 4101, "4101"},
      {"types.ErrorCode", 4102, "4102"},
      {"types.ErrorCode", -2147483647 - 1, "-2147483648"},
  };
  for (const Case& c : cases) {
    // The number is part of the failure message because many cases share one enumeration.
    EXPECT_EQ(wire::EnumText(Enum(c.enum_name), c.value), c.text) << c.enum_name << " " << c.value;
  }
}

TEST(EnumText, NameLookupIsExactAndKnowsAliases) {
  const pb::EnumDescriptor* nic = Enum("exportermetrics.NICMetricField");
  // The alias and the first name lead to the same number, although EnumText gives back only the
  // first name for it. Going from name to number and back can therefore change the spelling.
  EXPECT_EQ(wire::EnumValue(nic, "ETH_FRAMES_RX_PRI0"), 520);
  EXPECT_EQ(wire::EnumValue(nic, "ETH_FRAMES_RX_PRI_0"), 520);
  EXPECT_EQ(wire::EnumValue(nic, "ETH_FRAMES_TX_PRI7"), 535);
  const pb::EnumDescriptor* level = Enum("exportermetrics.LogLevel");
  // DEBUG has the number 0, so a miss has to be told apart from a valid zero; that is why the
  // lookup yields an empty optional and not a default number.
  EXPECT_EQ(wire::EnumValue(level, "DEBUG"), 0);
  EXPECT_EQ(wire::EnumValue(level, "debug"), std::nullopt);
  // The upper-case spelling, GPU_CLOCK, is declared with the number 24; only the case differs
  // here.
  EXPECT_EQ(wire::EnumValue(Enum("exportermetrics.GPUMetricField"), "gpu_clock"), std::nullopt);
  // A name of another enumeration of the package gives nothing.
  EXPECT_EQ(wire::EnumValue(level, "POD"), std::nullopt);
}

TEST(EnumText, SizesAndGaps) {
  struct Case {
    std::string enum_name;
    // names counts the declared values, numbers the distinct numbers among them. They differ only
    // for NICMetricField, where 266 names share 250 numbers because of 16 aliases.
    int names, numbers;
  };
  // The 194 of GPUMetricField agrees with three unbroken runs: 142 numbers from 0 to 141, 38 from
  // 801 to 838 and 14 from 1000 to 1013. A new metric changes both of its counts here and may also
  // move a gap checked below.
  const std::vector<Case> cases = {
      {"exportermetrics.MetricLabel", 15, 15},      {"exportermetrics.GPUMetricField", 194, 194},
      {"exportermetrics.GPUMetricLabel", 8, 8},     {"exportermetrics.LogLevel", 5, 5},
      {"exportermetrics.NICMetricField", 266, 250}, {"exportermetrics.NICMetricLabel", 3, 3},
      {"exportermetrics.JXOEMetricField", 22, 22},
  };
  for (const Case& c : cases) {
    const pb::EnumDescriptor* e = Enum(c.enum_name);
    std::set<int> numbers;
    // The set drops repeated numbers, so its size is the count without aliases.
    for (int i = 0; i < e->value_count(); ++i) numbers.insert(e->value(i)->number());
    EXPECT_EQ(e->value_count(), c.names) << c.enum_name;
    EXPECT_EQ(static_cast<int>(numbers.size()), c.numbers) << c.enum_name;
    // proto3 requires the first declared value to be zero, as it is the default of a field of that
    // type.
    EXPECT_EQ(e->value(0)->number(), 0) << c.enum_name;
  }
  const pb::EnumDescriptor* gpu = Enum("exportermetrics.GPUMetricField");
  // EnumName has no decimal fallback: a number without a name yields an empty optional where
  // EnumText would yield its digits.
  for (int n : {142, 500, 800, 839, 999}) EXPECT_EQ(wire::EnumName(gpu, n), std::nullopt) << n;
}

TEST(EnumText, AliasesAreDeprecatedAndDeclaredLast) {
  const pb::EnumDescriptor* nic = Enum("exportermetrics.NICMetricField");
  // With 266 values the aliases take the positions 250 to 265. The 16 is the number of aliases, so
  // adding one means changing it here and in the counts of the sizes test.
  const int first_alias = nic->value_count() - 16;
  for (int i = 0; i < nic->value_count(); ++i) {
    const pb::EnumValueDescriptor* v = nic->value(i);
    // The comparison works both ways: an alias without the deprecated option fails, and so does a
    // first name that carries it.
    EXPECT_EQ(v->options().deprecated(), i >= first_alias) << v->name();
  }
  for (int n = 520; n <= 535; ++n) {
    // The aliases follow the order of their numbers, so 520 is at position 250 and 535 at position
    // 265.
    const pb::EnumValueDescriptor* alias = nic->value(first_alias + n - 520);
    EXPECT_EQ(alias->number(), n);
    std::string primary = alias->name();
    // Inserting before the last character is enough because each of these names ends in a single
    // digit, 0 to 7.
    primary.insert(primary.size() - 1, "_");  // ETH_FRAMES_RX_PRI0 -> ETH_FRAMES_RX_PRI_0
    EXPECT_EQ(wire::EnumText(nic, n), primary);
  }
}

// The exporter's error codes differ from the agent's: no 4101 and 4102, and
// the UALink codes.
TEST(EnumText, ErrorCodeOfThisVersion) {
  // The order is that of the declaration, and each entry is compared by position. The numbers have
  // wide gaps, so a position is not a code: position 6 holds 4224.
  const std::vector<std::pair<int, std::string>> want = {
      {0, "ERR_CODE_NONE"},
      {4096, "ERR_CODE_GPU_CLOCK_FREQ_RANGE_INVALID"},
      {4097, "ERR_CODE_GPU_OVERDRIVE_OUT_OF_RANGE"},
      {4098, "ERR_CODE_GPU_NUM_CLOCK_FREQ_RANGE_EXCEEDED"},
      {4099, "ERR_CODE_GPU_DUPLICATE_CLOCK_FREQ_RANGE"},
      {4100, "ERR_CODE_GPU_CLOCK_TYPE_FREQ_RANGE_UPDATE_NOT_SUPPORTED"},
      {4224, "ERR_CODE_UAL_DEVICE_INVALID_ACCELERATOR_CONFIG"},
      {4225, "ERR_CODE_UAL_DEVICE_ACCELERATOR_ID_UPDATE_PHASE_INVALID"},
      {4226, "ERR_CODE_UAL_DEVICE_CONFIG_PHASE_UPDATE_PHASE_INVALID"},
      {4227, "ERR_CODE_UAL_DEVICE_VIRT_MODE_UPDATE_PHASE_INVALID"},
      {4228, "ERR_CODE_UAL_DEVICE_ENCAP_TYPE_UPDATE_PHASE_INVALID"},
      {4229, "ERR_CODE_UAL_DEVICE_FAILOVER_MODE_UPDATE_PHASE_INVALID"},
      {4230, "ERR_CODE_UAL_DEVICE_ACCELERATOR_UPDATE_PHASE_INVALID"},
      {4231, "ERR_CODE_UAL_DEVICE_CRYPTO_MODE_UPDATE_PHASE_INVALID"},
      {4232, "ERR_CODE_UAL_DEVICE_CRYPTO_KEY_UPDATE_PHASE_INVALID"},
      {4352, "ERR_CODE_UAL_STATION_ADMIN_STATE_UPDATE_PHASE_INVALID"},
      {4480, "ERR_CODE_UAL_NW_PORT_ADMIN_STATE_UPDATE_PHASE_INVALID"},
      {4481, "ERR_CODE_UAL_NW_PORT_MAC_ADDR_UPDATE_PHASE_INVALID"},
      {4482, "ERR_CODE_UAL_NW_PORT_ACCELERATOR_MAC_UPDATE_PHASE_INVALID"},
      {65536, "ERR_CODE_SMI_GPU_POWER_CAP_OUT_OF_RANGE"},
      {536870911, "ERR_CODE_UNKNOWN"},
  };
  const pb::EnumDescriptor* code = Enum("types.ErrorCode");
  // The sizes must match before the loop, which uses the positions of the list to index the
  // enumeration. A code added to the schema fails here until it is added to the list.
  ASSERT_EQ(code->value_count(), static_cast<int>(want.size()));
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(code->value(i)->number(), want[i].first);
    EXPECT_EQ(code->value(i)->name(), want[i].second);
  }
}

TEST(EnumText, EventIdOfThisVersion) {
  // Here position and number coincide: the list index is passed to EnumText as the number. With
  // six entries the ids have to be exactly 0 to 5, since a gap would give a decimal text instead
  // of a name.
  const std::vector<std::string> want = {
      "EVENT_ID_NONE",          "EVENT_ID_VM_PAGE_FAULT",  "EVENT_ID_THERMAL_THROTTLE",
      "EVENT_ID_GPU_PRE_RESET", "EVENT_ID_GPU_POST_RESET", "EVENT_ID_RING_HANG",
  };
  const pb::EnumDescriptor* id = Enum("zelgpu.EventId");
  ASSERT_EQ(id->value_count(), static_cast<int>(want.size()));
  for (int n = 0; n < id->value_count(); ++n) EXPECT_EQ(wire::EnumText(id, n), want[n]);
}

// The metric names a health check accepts are the texts of 0 to 88 and 90 to
// 97 (89, GPU_HEALTH, is not a metric a check reads).
TEST(EnumText, MetricNamesChecksAccept) {
  // The index in this list is the metric's number, so an entry left out or put in shifts all those
  // after it. GPU_HEALTH stays in place at 89 to keep GPU_ZLK_LINK_RX at 90 and the last name at
  // 97.
  const std::vector<std::string> names = {
      "GPU_NODES_TOTAL",
      "GPU_PACKAGE_POWER",
      "GPU_AVERAGE_PACKAGE_POWER",
      "GPU_EDGE_TEMPERATURE",
      "GPU_JUNCTION_TEMPERATURE",
      "GPU_MEMORY_TEMPERATURE",
      "GPU_HBM_TEMPERATURE",
      "GPU_GFX_ACTIVITY",
      "GPU_UMC_ACTIVITY",
      "GPU_MMA_ACTIVITY",
      "GPU_VCN_ACTIVITY",
      "GPU_JPEG_ACTIVITY",
      "GPU_VOLTAGE",
      "GPU_GFX_VOLTAGE",
      "GPU_MEMORY_VOLTAGE",
      "PCIE_SPEED",
      "PCIE_MAX_SPEED",
      "PCIE_BANDWIDTH",
      "GPU_ENERGY_CONSUMED",
      "PCIE_REPLAY_COUNT",
      "PCIE_RECOVERY_COUNT",
      "PCIE_REPLAY_ROLLOVER_COUNT",
      "PCIE_NACK_SENT_COUNT",
      "PCIE_NACK_RECEIVED_COUNT",
      "GPU_CLOCK",
      "GPU_POWER_USAGE",
      "GPU_TOTAL_VRAM",
      "GPU_ECC_CORRECT_TOTAL",
      "GPU_ECC_UNCORRECT_TOTAL",
      "GPU_ECC_CORRECT_SDMA",
      "GPU_ECC_UNCORRECT_SDMA",
      "GPU_ECC_CORRECT_GFX",
      "GPU_ECC_UNCORRECT_GFX",
      "GPU_ECC_CORRECT_MMHUB",
      "GPU_ECC_UNCORRECT_MMHUB",
      "GPU_ECC_CORRECT_ATHUB",
      "GPU_ECC_UNCORRECT_ATHUB",
      "GPU_ECC_CORRECT_BIF",
      "GPU_ECC_UNCORRECT_BIF",
      "GPU_ECC_CORRECT_HDP",
      "GPU_ECC_UNCORRECT_HDP",
      "GPU_ECC_CORRECT_ZLK_WAFL",
      "GPU_ECC_UNCORRECT_ZLK_WAFL",
      "GPU_ECC_CORRECT_DF",
      "GPU_ECC_UNCORRECT_DF",
      "GPU_ECC_CORRECT_SMN",
      "GPU_ECC_UNCORRECT_SMN",
      "GPU_ECC_CORRECT_SEM",
      "GPU_ECC_UNCORRECT_SEM",
      "GPU_ECC_CORRECT_MP0",
      "GPU_ECC_UNCORRECT_MP0",
      "GPU_ECC_CORRECT_MP1",
      "GPU_ECC_UNCORRECT_MP1",
      "GPU_ECC_CORRECT_FUSE",
      "GPU_ECC_UNCORRECT_FUSE",
      "GPU_ECC_CORRECT_UMC",
      "GPU_ECC_UNCORRECT_UMC",
      "GPU_ZLK_NBR_0_NOP_TX",
      "GPU_ZLK_NBR_0_REQ_TX",
      "GPU_ZLK_NBR_0_RESP_TX",
      "GPU_ZLK_NBR_0_BEATS_TX",
      "GPU_ZLK_NBR_1_NOP_TX",
      "GPU_ZLK_NBR_1_REQ_TX",
      "GPU_ZLK_NBR_1_RESP_TX",
      "GPU_ZLK_NBR_1_BEATS_TX",
      "GPU_ZLK_NBR_0_TX_THRPUT",
      "GPU_ZLK_NBR_1_TX_THRPUT",
      "GPU_ZLK_NBR_2_TX_THRPUT",
      "GPU_ZLK_NBR_3_TX_THRPUT",
      "GPU_ZLK_NBR_4_TX_THRPUT",
      "GPU_ZLK_NBR_5_TX_THRPUT",
      "GPU_USED_VRAM",
      "GPU_FREE_VRAM",
      "GPU_TOTAL_VISIBLE_VRAM",
      "GPU_USED_VISIBLE_VRAM",
      "GPU_FREE_VISIBLE_VRAM",
      "GPU_TOTAL_GTT",
      "GPU_USED_GTT",
      "GPU_FREE_GTT",
      "GPU_ECC_CORRECT_MCA",
      "GPU_ECC_UNCORRECT_MCA",
      "GPU_ECC_CORRECT_VCN",
      "GPU_ECC_UNCORRECT_VCN",
      "GPU_ECC_CORRECT_JPEG",
      "GPU_ECC_UNCORRECT_JPEG",
      "GPU_ECC_CORRECT_IH",
      "GPU_ECC_UNCORRECT_IH",
      "GPU_ECC_CORRECT_MPIO",
      "GPU_ECC_UNCORRECT_MPIO",
      "GPU_HEALTH",
      "GPU_ZLK_LINK_RX",
      "GPU_ZLK_LINK_TX",
      "GPU_VIOLATION_CURRENT_ACCUMULATED_COUNTER",
      "GPU_VIOLATION_PROCESSOR_HOT_RESIDENCY_ACCUMULATED",
      "GPU_VIOLATION_PPT_RESIDENCY_ACCUMULATED",
      "GPU_VIOLATION_SOCKET_THERMAL_RESIDENCY_ACCUMULATED",
      "GPU_VIOLATION_VR_THERMAL_RESIDENCY_ACCUMULATED",
      "GPU_VIOLATION_HBM_THERMAL_RESIDENCY_ACCUMULATED",
  };
  const pb::EnumDescriptor* field = Enum("exportermetrics.GPUMetricField");
  // 98 is 89 names for 0 to 88, one for 89 and eight for 90 to 97. The check is fatal because the
  // loop reads names[n] up to 97 without testing the bounds.
  ASSERT_EQ(names.size(), 98u);
  for (int n = 0; n <= 97; ++n) EXPECT_EQ(wire::EnumText(field, n), names[n]) << n;
}

}  // namespace
