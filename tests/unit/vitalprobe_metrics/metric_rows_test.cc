// Every row of the metric table reads its own field: an answer that holds
// only that field, set to a value that no other row uses, gives that value.
#include <gtest/gtest.h>

#include <ostream>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "exporterconfig.pb.h"
#include "support/case_name.h"
#include "vitalprobe/metrics/gpu_metrics.h"

namespace vitalprobe::metrics {
namespace {

// The field a metric reads, as a path from the GPU record: "Stats.X",
// "Stats.X.Y", "Status.X.Y". "[]" after a name makes it a list of one element.
struct Row {
  // Passed to the parser as the metric to read, and looked up by name in the protobuf enum.
  const char* what;  // the metric name
  // Also the source of the row's test value, so two rows with the same number would no longer be
  // told apart.
  int number;        // its GPUMetricField value
  const char* path;
};

// GoogleTest finds this function through the namespace of Row and uses it to print a parameter;
// without it, a failure would show the struct as raw bytes.
void PrintTo(const Row& r, std::ostream* os) { *os << r.path; }

// `inner` placed at the end of `path` (a JSON value), one object per name.
std::string Nest(std::string_view path, const std::string& inner) {
  // Works from the front: the first name is split off, the remainder is built by recursion, and
  // the result is wrapped in an object under that name. "Status.ClockStatus[].Frequency" with 1024
  // becomes {"Status":{"ClockStatus":[{"Frequency":1024}]}}. On the last name there is no dot, and
  // substr with npos takes the whole text.
  size_t dot = path.find('.');
  std::string_view name = path.substr(0, dot);
  // The recursion ends at the last name, whose value is `inner` as it stands, so `inner` must
  // already be valid JSON.
  std::string rest = dot == std::string_view::npos ? inner : Nest(path.substr(dot + 1), inner);
  bool list = name.ends_with("[]");
  // The mark has to come off before the name is used as a key. It then shows up as brackets around
  // the value: "VCNActivity[]" with 1010 gives {"VCNActivity":[1010]}.
  if (list) name.remove_suffix(2);
  if (list) rest = "[" + rest + "]";
  return "{\"" + std::string(name) + "\":" + rest + "}";
}

// A one-GPU answer with only `path` set to `value`; a Status row gets an empty
// Stats, without which a GPU gives nothing.
std::string AnswerWith(std::string_view path, double value) {
  // std::to_string of a double would write 1024.000000; the cast makes it a plain 1024. Any
  // fraction would be lost, so test values must be whole numbers.
  std::string gpu = Nest(path, std::to_string(static_cast<long long>(value)));
  // Position 1 is just behind the opening brace, and Nest always puts a member there, so the comma
  // is valid: {"Status":...} becomes {"Stats":{},"Status":...}. "Status" does not begin with
  // "Stats", as the fifth letters differ, so the test tells the two records apart.
  if (!path.starts_with("Stats")) gpu.insert(1, "\"Stats\":{},");
  return R"({"ApiStatus":0,"Response":[)" + gpu + "]}";
}

// Gives 1001 for number 1 and 1097 for number 97. The values are distinct, never the 0 of an unset
// field, and exact in a double, so they can be compared for equality.
double ValueOf(const Row& r) { return 1000 + r.number; }

// The numbers 72 and 89 have no row: 72 is computed from two fields and tested apart, and 89 is
// left out of the accepted set at the end. A new metric needs a row here and a matching change to
// that set.
const Row kRows[] = {
    {"GPU_PACKAGE_POWER", 1, "Stats.PackagePower"},
    {"GPU_AVERAGE_PACKAGE_POWER", 2, "Stats.AvgPackagePower"},
    {"GPU_EDGE_TEMPERATURE", 3, "Stats.Temperature.EdgeTemperature"},
    {"GPU_JUNCTION_TEMPERATURE", 4, "Stats.Temperature.JunctionTemperature"},
    {"GPU_MEMORY_TEMPERATURE", 5, "Stats.Temperature.MemoryTemperature"},
    {"GPU_HBM_TEMPERATURE", 6, "Stats.Temperature.HBMTemperature[]"},
    {"GPU_GFX_ACTIVITY", 7, "Stats.Usage.GFXActivity"},
    {"GPU_UMC_ACTIVITY", 8, "Stats.Usage.UMCActivity"},
    {"GPU_MMA_ACTIVITY", 9, "Stats.Usage.MMActivity"},
    {"GPU_VCN_ACTIVITY", 10, "Stats.Usage.VCNActivity[]"},
    {"GPU_JPEG_ACTIVITY", 11, "Stats.Usage.JPEGActivity[]"},
    {"GPU_VOLTAGE", 12, "Stats.Voltage.Voltage"},
    {"GPU_GFX_VOLTAGE", 13, "Stats.Voltage.GFXVoltage"},
    {"GPU_MEMORY_VOLTAGE", 14, "Stats.Voltage.MemoryVoltage"},
    {"PCIE_SPEED", 15, "Status.PCIeStatus.Speed"},
    {"PCIE_MAX_SPEED", 16, "Status.PCIeStatus.MaxSpeed"},
    {"PCIE_BANDWIDTH", 17, "Status.PCIeStatus.Bandwidth"},
    {"GPU_ENERGY_CONSUMED", 18, "Stats.EnergyConsumed"},
    {"PCIE_REPLAY_COUNT", 19, "Stats.PCIeStats.ReplayCount"},
    {"PCIE_RECOVERY_COUNT", 20, "Stats.PCIeStats.RecoveryCount"},
    {"PCIE_REPLAY_ROLLOVER_COUNT", 21, "Stats.PCIeStats.ReplayRolloverCount"},
    {"PCIE_NACK_SENT_COUNT", 22, "Stats.PCIeStats.NACKSentCount"},
    {"PCIE_NACK_RECEIVED_COUNT", 23, "Stats.PCIeStats.NACKReceivedCount"},
    {"GPU_CLOCK", 24, "Status.ClockStatus[].Frequency"},
    {"GPU_POWER_USAGE", 25, "Stats.PowerUsage"},
    {"GPU_TOTAL_VRAM", 26, "Status.VRAMStatus.Size"},
    {"GPU_ECC_CORRECT_TOTAL", 27, "Stats.TotalCorrectableErrors"},
    {"GPU_ECC_UNCORRECT_TOTAL", 28, "Stats.TotalUncorrectableErrors"},
    {"GPU_ECC_CORRECT_SDMA", 29, "Stats.SDMACorrectableErrors"},
    {"GPU_ECC_UNCORRECT_SDMA", 30, "Stats.SDMAUncorrectableErrors"},
    {"GPU_ECC_CORRECT_GFX", 31, "Stats.GFXCorrectableErrors"},
    {"GPU_ECC_UNCORRECT_GFX", 32, "Stats.GFXUncorrectableErrors"},
    {"GPU_ECC_CORRECT_MMHUB", 33, "Stats.MMHUBCorrectableErrors"},
    {"GPU_ECC_UNCORRECT_MMHUB", 34, "Stats.MMHUBUncorrectableErrors"},
    {"GPU_ECC_CORRECT_ATHUB", 35, "Stats.ATHUBCorrectableErrors"},
    {"GPU_ECC_UNCORRECT_ATHUB", 36, "Stats.ATHUBUncorrectableErrors"},
    {"GPU_ECC_CORRECT_BIF", 37, "Stats.BIFCorrectableErrors"},
    {"GPU_ECC_UNCORRECT_BIF", 38, "Stats.BIFUncorrectableErrors"},
    {"GPU_ECC_CORRECT_HDP", 39, "Stats.HDPCorrectableErrors"},
    {"GPU_ECC_UNCORRECT_HDP", 40, "Stats.HDPUncorrectableErrors"},
    {"GPU_ECC_CORRECT_ZLK_WAFL", 41, "Stats.ZLKWAFLCorrectableErrors"},
    {"GPU_ECC_UNCORRECT_ZLK_WAFL", 42, "Stats.ZLKWAFLUncorrectableErrors"},
    {"GPU_ECC_CORRECT_DF", 43, "Stats.DFCorrectableErrors"},
    {"GPU_ECC_UNCORRECT_DF", 44, "Stats.DFUncorrectableErrors"},
    {"GPU_ECC_CORRECT_SMN", 45, "Stats.SMNCorrectableErrors"},
    {"GPU_ECC_UNCORRECT_SMN", 46, "Stats.SMNUncorrectableErrors"},
    {"GPU_ECC_CORRECT_SEM", 47, "Stats.SEMCorrectableErrors"},
    {"GPU_ECC_UNCORRECT_SEM", 48, "Stats.SEMUncorrectableErrors"},
    {"GPU_ECC_CORRECT_MP0", 49, "Stats.MP0CorrectableErrors"},
    {"GPU_ECC_UNCORRECT_MP0", 50, "Stats.MP0UncorrectableErrors"},
    {"GPU_ECC_CORRECT_MP1", 51, "Stats.MP1CorrectableErrors"},
    {"GPU_ECC_UNCORRECT_MP1", 52, "Stats.MP1UncorrectableErrors"},
    {"GPU_ECC_CORRECT_FUSE", 53, "Stats.FUSECorrectableErrors"},
    {"GPU_ECC_UNCORRECT_FUSE", 54, "Stats.FUSEUncorrectableErrors"},
    {"GPU_ECC_CORRECT_UMC", 55, "Stats.UMCCorrectableErrors"},
    {"GPU_ECC_UNCORRECT_UMC", 56, "Stats.UMCUncorrectableErrors"},
    {"GPU_ZLK_NBR_0_NOP_TX", 57, "Stats.ZLKNeighbor0TxNOPs"},
    {"GPU_ZLK_NBR_0_REQ_TX", 58, "Stats.ZLKNeighbor0TxRequests"},
    {"GPU_ZLK_NBR_0_RESP_TX", 59, "Stats.ZLKNeighbor0TxResponses"},
    {"GPU_ZLK_NBR_0_BEATS_TX", 60, "Stats.ZLKNeighbor0TXBeats"},
    {"GPU_ZLK_NBR_1_NOP_TX", 61, "Stats.ZLKNeighbor1TxNOPs"},
    {"GPU_ZLK_NBR_1_REQ_TX", 62, "Stats.ZLKNeighbor1TxRequests"},
    {"GPU_ZLK_NBR_1_RESP_TX", 63, "Stats.ZLKNeighbor1TxResponses"},
    {"GPU_ZLK_NBR_1_BEATS_TX", 64, "Stats.ZLKNeighbor1TXBeats"},
    {"GPU_ZLK_NBR_0_TX_THRPUT", 65, "Stats.ZLKNeighbor0TxThroughput"},
    {"GPU_ZLK_NBR_1_TX_THRPUT", 66, "Stats.ZLKNeighbor1TxThroughput"},
    {"GPU_ZLK_NBR_2_TX_THRPUT", 67, "Stats.ZLKNeighbor2TxThroughput"},
    {"GPU_ZLK_NBR_3_TX_THRPUT", 68, "Stats.ZLKNeighbor3TxThroughput"},
    {"GPU_ZLK_NBR_4_TX_THRPUT", 69, "Stats.ZLKNeighbor4TxThroughput"},
    {"GPU_ZLK_NBR_5_TX_THRPUT", 70, "Stats.ZLKNeighbor5TxThroughput"},
    {"GPU_USED_VRAM", 71, "Stats.VRAMUsage.UsedVRAM"},
    // GPU_FREE_VRAM (72) reads two fields: its own test is below.
    {"GPU_TOTAL_VISIBLE_VRAM", 73, "Stats.VRAMUsage.TotalVisibleVRAM"},
    {"GPU_USED_VISIBLE_VRAM", 74, "Stats.VRAMUsage.UsedVisibleVRAM"},
    {"GPU_FREE_VISIBLE_VRAM", 75, "Stats.VRAMUsage.FreeVisibleVRAM"},
    {"GPU_TOTAL_GTT", 76, "Stats.VRAMUsage.TotalGTT"},
    {"GPU_USED_GTT", 77, "Stats.VRAMUsage.UsedGTT"},
    {"GPU_FREE_GTT", 78, "Stats.VRAMUsage.FreeGTT"},
    {"GPU_ECC_CORRECT_MCA", 79, "Stats.MCACorrectableErrors"},
    {"GPU_ECC_UNCORRECT_MCA", 80, "Stats.MCAUncorrectableErrors"},
    {"GPU_ECC_CORRECT_VCN", 81, "Stats.VCNCorrectableErrors"},
    {"GPU_ECC_UNCORRECT_VCN", 82, "Stats.VCNUncorrectableErrors"},
    {"GPU_ECC_CORRECT_JPEG", 83, "Stats.JPEGCorrectableErrors"},
    {"GPU_ECC_UNCORRECT_JPEG", 84, "Stats.JPEGUncorrectableErrors"},
    {"GPU_ECC_CORRECT_IH", 85, "Stats.IHCorrectableErrors"},
    {"GPU_ECC_UNCORRECT_IH", 86, "Stats.IHUncorrectableErrors"},
    {"GPU_ECC_CORRECT_MPIO", 87, "Stats.MPIOCorrectableErrors"},
    {"GPU_ECC_UNCORRECT_MPIO", 88, "Stats.MPIOUncorrectableErrors"},
    {"GPU_ZLK_LINK_RX", 90, "Stats.ZLKLinkStats[].DataRead"},
    {"GPU_ZLK_LINK_TX", 91, "Stats.ZLKLinkStats[].DataWrite"},
    {"GPU_VIOLATION_CURRENT_ACCUMULATED_COUNTER", 92,
     "Stats.ViolationStats.CurrentAccumulatedCounter"},
    {"GPU_VIOLATION_PROCESSOR_HOT_RESIDENCY_ACCUMULATED", 93,
     "Stats.ViolationStats.ProcessorHotResidencyAccumulated"},
    {"GPU_VIOLATION_PPT_RESIDENCY_ACCUMULATED", 94, "Stats.ViolationStats.PPTResidencyAccumulated"},
    {"GPU_VIOLATION_SOCKET_THERMAL_RESIDENCY_ACCUMULATED", 95,
     "Stats.ViolationStats.SocketThermalResidencyAccumulated"},
    {"GPU_VIOLATION_VR_THERMAL_RESIDENCY_ACCUMULATED", 96,
     "Stats.ViolationStats.VRThermalResidencyAccumulated"},
    {"GPU_VIOLATION_HBM_THERMAL_RESIDENCY_ACCUMULATED", 97,
     "Stats.ViolationStats.HBMThermalResidencyAccumulated"},
};

// Carries no state of its own; each row of kRows becomes a separate test, so one wrong path does
// not hide the others.
class EachRow : public testing::TestWithParam<Row> {};

TEST_P(EachRow, ReadsItsOwnField) {
  const Row& r = GetParam();
  std::string body = AnswerWith(r.path, ValueOf(r));
  // The whole list is compared, so a missing value, a second value or one taken from another field
  // all fail. The answer is printed with the failure.
  EXPECT_EQ(ParseGPUMetricsResponse(body, r.what), std::vector<double>{ValueOf(r)}) << body;
}

// The test names come from NameFromWhat, which keeps a failing row recognisable by name instead of
// by its index.
INSTANTIATE_TEST_SUITE_P(Table, EachRow, testing::ValuesIn(kRows), support::NameFromWhat());

// The total is read from Status and the used amount from Stats, so both records have to be
// present. The result must be 5026 - 1071 = 3955; reading just one of the fields would give 5026
// or 1071.
TEST(MetricRows, FreeVramIsTotalLessUsed) {
  std::string body =
      R"({"Response":[{"Stats":{"VRAMUsage":{"UsedVRAM":1071}},"Status":{"VRAMStatus":{"Size":5026}}}]})";
  EXPECT_EQ(ParseGPUMetricsResponse(body, "GPU_FREE_VRAM"), std::vector<double>{5026 - 1071});
}

// The table above names every metric that selects a row, with its number.
TEST(MetricRows, TableNamesEveryAcceptedMetric) {
  // The generated protobuf descriptor is the reference for names and numbers, so a typing error in
  // the table is caught even if the parser shares it.
  const auto* fields = exportermetrics::GPUMetricField_descriptor();
  // Starts with GPU_FREE_VRAM, which is tested above without a row.
  std::set<int> listed = {72};
  for (const Row& r : kRows) {
    const auto* value = fields->FindValueByName(r.what);
    // Has to stop the test, since an unknown name gives a null pointer that the next line would
    // dereference.
    ASSERT_NE(value, nullptr) << r.what;
    EXPECT_EQ(value->number(), r.number) << r.what;
    // insert reports false for a number already present, which exposes a row copied without
    // changing its number, or one added for 72.
    EXPECT_TRUE(listed.insert(r.number).second) << r.what;
  }
  std::set<int> accepted;
  // The accepted set is written out by hand as 1 to 97 without 89, that is 96 numbers: the 95 rows
  // and 72. It is not asked of the parser, so it must be kept in step when metrics are added.
  for (int n = 1; n <= 97; ++n) {
    if (n != 89) accepted.insert(n);
  }
  // Equality works both ways: a number without a row fails, and so does a row outside the accepted
  // range.
  EXPECT_EQ(listed, accepted);
}

}  // namespace
}  // namespace vitalprobe::metrics
