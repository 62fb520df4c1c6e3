// The metric table read against JSON answers of the exporter.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "exporterconfig.pb.h"
#include "support/case_name.h"
#include "vitalprobe/metrics/gpu_metrics.h"
#include "vitalprobe/metrics/metric_table.h"
#include "wire/enum_text.h"

namespace vitalprobe::metrics {
namespace {

using Values = std::vector<double>;

// Wraps GPU records in a full answer, so Gpus("") is an empty list and Gpus("null") a list of one
// null GPU.
std::string Gpus(const std::string& gpus) { return R"({"ApiStatus":0,"Response":[)" + gpus + "]}"; }
// Makes one GPU record from the inside of its Stats object: Stats("") is a GPU with an empty
// Stats, which differs from one without Stats.
std::string Stats(const std::string& stats) { return R"({"Stats":{)" + stats + "}}"; }

// Walks the enumeration itself, so that a value added to it later is checked as well; 97 numbers
// less 89 give the 96 rows expected below.
TEST(MetricNames, AcceptedExactlyForValuesUpTo97WithoutHealth) {
  const auto* fields = exportermetrics::GPUMetricField_descriptor();
  for (int i = 0; i < fields->value_count(); ++i) {
    const auto* value = fields->value(i);
    bool accepted = value->number() >= 1 && value->number() <= 97 && value->number() != 89;
    const MetricRow* row = FindMetricRow(value->name());
    EXPECT_EQ(row != nullptr, accepted) << value->name();
    if (row) {
      EXPECT_EQ(row->metric, value->number());
    }
  }
  EXPECT_EQ(MetricRows().size(), 96u);
  // Letter case is ignored, but a trailing space is not trimmed.
  EXPECT_NE(FindMetricRow("gpu_edge_temperature"), nullptr);
  EXPECT_EQ(FindMetricRow("GPU_EDGE_TEMPERATURE "), nullptr);
  EXPECT_EQ(FindMetricRow(""), nullptr);
}

// The ECC rows follow the name: GPU_ECC_CORRECT_<block> reads
// <block>CorrectableErrors (the link block without its underscore).
TEST(MetricNames, EccRowsReadTheirBlocksCounter) {
  const auto* fields = exportermetrics::GPUMetricField_descriptor();
  // The expected JSON key is worked out from the name and not from the table, so a row tied to the
  // wrong counter shows up. GPU_ECC_CORRECT_TOTAL has to read TotalCorrectableErrors.
  for (const MetricRow& row : MetricRows()) {
    std::string name(*wire::EnumName(fields, row.metric));
    std::string kind, block;
    for (std::string prefix : {"GPU_ECC_CORRECT_", "GPU_ECC_UNCORRECT_"}) {
      // Position 0 makes this a test for a leading prefix. UNCORRECT names do not start with the
      // CORRECT prefix, so at most one of the two matches.
      if (name.rfind(prefix, 0) == 0) {
        kind = prefix == "GPU_ECC_CORRECT_" ? "Correctable" : "Uncorrectable";
        block = name.substr(prefix.size());
      }
    }
    // Rows that are not ECC counters have no kind and are passed over.
    if (kind.empty()) continue;
    std::erase(block, '_');
    std::string field = (block == "TOTAL" ? "Total" : block) + kind + "Errors";
    // The answer holds this one counter, so a row that read another field could not give 7.
    std::string body = Gpus(Stats("\"" + field + "\": 7"));
    EXPECT_EQ(ParseGPUMetricsResponse(body, name), Values{7}) << name << " " << field;
  }
}

struct Case {
  const char* what;
  const char* metric;
  // Several refused bodies come with GPU_NODES_TOTAL, because that metric gives {0} even for {} or
  // null: an empty result can then only mean that the body was not decoded.
  std::string body;
  // Values in the order of the answer, one per GPU or per list element. An empty list means that
  // nothing was selected, which JudgeCounter and JudgeGauge report as not found with status 2; {0}
  // is a real value that can lie within a threshold.
  Values want;
};

class MetricValues : public testing::TestWithParam<Case> {};

TEST_P(MetricValues, FromAnswer) {
  const Case& c = GetParam();
  Values got = ParseGPUMetricsResponse(c.body, c.metric);
  // A differing size has to stop the test, because the loop indexes want by the length of got.
  ASSERT_EQ(got.size(), c.want.size()) << c.what;
  // Compared exactly, which works because the expected numbers, such as 45.5 and 1.25e6, have
  // exact binary forms.
  for (size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i], c.want[i]) << c.what << " #" << i;
}

// A GPU needs Stats to give a value, even for a Status row, except that GPU_NODES_TOTAL counts
// null GPUs too. Within it an absent record reads as 0, while a list that is present but empty
// gives nothing. Free VRAM is total less used, 100 - 120 = -20, and reads 0 when the total is
// missing. The largest uint64, 2^64 - 1, becomes the float 2^64; 4294967296 is 2^32, one more than
// 32 bits hold.
const Case kCases[] = {
    {"one value per GPU", "GPU_PACKAGE_POWER",
     Gpus(Stats(R"("PackagePower":300)") + "," + Stats(R"("PackagePower":450)")), {300, 450}},
    {"name and keys ignore letter case", "gpu_edge_temperature",
     R"({"response":[{"stats":{"temperature":{"edgetemperature":45.5}}}]})", {45.5}},
    {"absent sub-record reads 0", "GPU_EDGE_TEMPERATURE", Gpus(Stats(R"("PackagePower":1)")), {0}},
    {"a GPU without Stats gives nothing", "GPU_PACKAGE_POWER",
     Gpus(R"({"Status":{}},)" + Stats(R"("PackagePower":5)")), {5}},
    {"no Stats: nothing, even for a Status row", "PCIE_SPEED",
     Gpus(R"({"Status":{"PCIeStatus":{"Speed":16}}})"), {}},
    {"Status row", "PCIE_SPEED",
     Gpus(R"({"Stats":{},"Status":{"PCIeStatus":{"Speed":16}}})"), {16}},
    {"Status absent reads 0", "PCIE_BANDWIDTH", Gpus(Stats("")), {0}},
    {"null GPU gives nothing", "GPU_POWER_USAGE", Gpus("null"), {}},
    {"HBM list, null element is 0", "GPU_HBM_TEMPERATURE",
     Gpus(Stats(R"("Temperature":{"HBMTemperature":[40.5,null,41]})")), {40.5, 0, 41}},
    {"HBM: sub-record without list gives nothing", "GPU_HBM_TEMPERATURE",
     Gpus(Stats(R"("Temperature":{"EdgeTemperature":1})")), {}},
    {"HBM: absent sub-record gives one 0", "GPU_HBM_TEMPERATURE", Gpus(Stats("")), {0}},
    {"VCN activity list", "GPU_VCN_ACTIVITY", Gpus(Stats(R"("Usage":{"VCNActivity":[1,2]})")),
     {1, 2}},
    {"clock: empty list gives nothing", "GPU_CLOCK",
     Gpus(R"({"Stats":{},"Status":{"ClockStatus":[]}})"), {}},
    {"clock: Status without the list gives 0", "GPU_CLOCK",
     Gpus(R"({"Stats":{},"Status":{"Index":1}})"), {0}},
    {"clock: null list is absent", "GPU_CLOCK",
     Gpus(R"({"Stats":{},"Status":{"ClockStatus":null}})"), {0}},
    {"clock: no Status gives 0", "GPU_CLOCK", Gpus(Stats("")), {0}},
    {"clock: every element, null is 0", "GPU_CLOCK",
     Gpus(R"({"Stats":{},"Status":{"ClockStatus":[{"Frequency":1900},null,{"Type":3}]}})"),
     {1900, 0, 0}},
    {"link rx: absent list gives 0", "GPU_ZLK_LINK_RX", Gpus(Stats("")), {0}},
    {"link rx: empty list gives nothing", "GPU_ZLK_LINK_RX", Gpus(Stats(R"("ZLKLinkStats":[])")),
     {}},
    {"link tx per link", "GPU_ZLK_LINK_TX",
     Gpus(Stats(R"("ZLKLinkStats":[{"DataWrite":5},{"DataRead":9,"DataWrite":7}])")), {5, 7}},
    {"free VRAM may be negative", "GPU_FREE_VRAM",
     Gpus(R"({"Stats":{"VRAMUsage":{"UsedVRAM":120}},"Status":{"VRAMStatus":{"Size":100}}})"),
     {-20}},
    {"free VRAM without total is 0", "GPU_FREE_VRAM",
     Gpus(R"({"Stats":{"VRAMUsage":{"UsedVRAM":120}},"Status":{"VRAMStatus":{}}})"), {0}},
    {"free VRAM without usage is the total", "GPU_FREE_VRAM",
     Gpus(R"({"Stats":{},"Status":{"VRAMStatus":{"Size":100}}})"), {100}},
    {"total VRAM", "GPU_TOTAL_VRAM", Gpus(R"({"Stats":{},"Status":{"VRAMStatus":{"Size":64}}})"),
     {64}},
    {"link neighbour beats", "GPU_ZLK_NBR_1_BEATS_TX",
     Gpus(Stats(R"("ZLKNeighbor1TXBeats":3,"ZLKNeighbor1TxNOPs":4)")), {3}},
    {"violation counter", "GPU_VIOLATION_HBM_THERMAL_RESIDENCY_ACCUMULATED",
     Gpus(Stats(R"("ViolationStats":{"HBMThermalResidencyAccumulated":11})")), {11}},
    {"energy is a double", "GPU_ENERGY_CONSUMED", Gpus(Stats(R"("EnergyConsumed":1.25e6)")),
     {1.25e6}},
    {"largest uint64 rounds to a float", "GPU_PACKAGE_POWER",
     Gpus(Stats(R"("PackagePower":18446744073709551615)")), {18446744073709551616.0}},
    {"nodes total counts GPUs, null ones too", "gpu_nodes_total",
     Gpus(Stats("") + ",null," + Stats("")), {3}},
    {"nodes total of an empty list", "GPU_NODES_TOTAL", Gpus(""), {0}},
    {"nodes total of an absent list", "GPU_NODES_TOTAL", "{}", {0}},
    {"a body of null is an empty answer", "GPU_NODES_TOTAL", "null", {0}},
    {"ApiStatus is not examined", "GPU_PACKAGE_POWER",
     R"({"ApiStatus":1,"ErrorCode":4096,"Response":[{"Stats":{"PackagePower":8}}]})", {8}},
    {"unknown keys are ignored", "GPU_PACKAGE_POWER",
     Gpus(Stats(R"("Extra":{"a":[1,"x"]},"PackagePower":2)")), {2}},
    {"GPU_HEALTH selects nothing", "GPU_HEALTH", Gpus(Stats(R"("PackagePower":1)")), {}},
    {"values from 98 select nothing", "GPU_GFX_BUSY_INSTANTANEOUS",
     Gpus(Stats(R"("Usage":{"GFXBusyInst":[5]})")), {}},
    {"unknown name", "NO_SUCH_METRIC", Gpus(Stats(R"("PackagePower":1)")), {}},
    {"empty name", "", Gpus(Stats(R"("PackagePower":1)")), {}},
    {"not JSON", "GPU_NODES_TOTAL", "Internal Server Error", {}},
    {"empty body", "GPU_NODES_TOTAL", "", {}},
    {"top-level array", "GPU_NODES_TOTAL", "[]", {}},
    {"text after the object", "GPU_NODES_TOTAL", "{} {}", {}},
    {"enumeration by name", "GPU_NODES_TOTAL", R"({"ApiStatus":"API_STATUS_OK"})", {}},
    {"quoted integer", "GPU_PACKAGE_POWER", Gpus(Stats(R"("PackagePower":"5")")), {}},
    {"fraction in an integer", "GPU_PACKAGE_POWER", Gpus(Stats(R"("PackagePower":5.5)")), {}},
    {"negative unsigned", "GPU_PACKAGE_POWER", Gpus(Stats(R"("PackagePower":-1)")), {}},
    {"integer out of range", "GPU_GFX_ACTIVITY", Gpus(Stats(R"("Usage":{"GFXActivity":4294967296})")),
     {}},
    {"record of the wrong kind", "GPU_NODES_TOTAL", R"({"Response":{}})", {}},
};

INSTANTIATE_TEST_SUITE_P(Answers, MetricValues, testing::ValuesIn(kCases),
                         support::NameFromWhat());

}  // namespace
}  // namespace vitalprobe::metrics
