// The JSON form of the exporter's records: field names as written (threshold
// names keep their underscores), zero fields left out, 64-bit integers as
// plain numbers.
#include <gtest/gtest.h>

#include <string>

#include "countrix.pb.h"
#include "exporterconfig.pb.h"
#include "wire/json_writer.h"

namespace {

TEST(Json, ConfigurationRecord) {
  exportermetrics::MetricConfig c;
  c.set_serverport(5000);
  exportermetrics::GPUMetricConfig* gpu = c.mutable_gpuconfig();
  gpu->add_fields("GPU_CLOCK");
  gpu->mutable_healththresholds()->set_gpu_ecc_uncorrect_sdma(3);
  gpu->mutable_healththresholds()->set_gpu_cper_max_age("24h");
  // 2 to the 40th is 1099511627776, too large for 32 bits. The standard protobuf JSON mapping
  // would put a 64-bit value in quotes; this writer does not.
  gpu->mutable_profilerconfig()->set_samplinginterval(uint64_t{1} << 40);
  exportermetrics::LoggingConfig* log = c.mutable_commonconfig()->mutable_logging();
  // An explicit zero is dropped like an unset field, so MaxBackups has no key in the result.
  log->set_maxbackups(0);
  log->set_logrotationdisable(true);
  // Reaching the field through the mutable accessors creates both enclosing messages. They are
  // present and therefore written, the inner one as an empty object, while the false value itself
  // is left out.
  c.mutable_nicconfig()->mutable_healthcheckconfig()->set_interfaceadmindownasunhealthy(false);
  EXPECT_EQ(wire::ToJson(c),
            R"({"ServerPort":5000,"GPUConfig":{"Fields":["GPU_CLOCK"],)"
            R"("HealthThresholds":{"GPU_ECC_UNCORRECT_SDMA":3,"GPU_CPER_MAX_AGE":"24h"},)"
            R"("ProfilerConfig":{"SamplingInterval":1099511627776}},)"
            R"("CommonConfig":{"Logging":{"LogRotationDisable":true}},)"
            R"("NICConfig":{"HealthCheckConfig":{}}})");
}

TEST(Json, ZeroValuesLeaveNoKeys) {
  EXPECT_EQ(wire::ToJson(exportermetrics::MetricConfig()), "{}");
  exportermetrics::MetricConfig c;
  c.set_serverport(0);
  EXPECT_EQ(wire::ToJson(c), "{}");
  EXPECT_EQ(wire::ToJson(zelgpu::GpuProfiler()), "{}");
}

TEST(Json, ProfilerRecords) {
  zelgpu::GpuProfiler p;
  zelgpu::GpuMetric* m = p.add_gpumetrics();
  // The id is the string "0", not a number, so it is not empty and keeps its key.
  m->set_gpuid("0");
  zelgpu::MetricValue* v = m->add_metrics();
  v->set_field("GRBM_COUNT");
  v->set_value("12");
  EXPECT_EQ(wire::ToJson(p),
            R"({"GpuMetrics":[{"GpuId":"0","Metrics":[{"Field":"GRBM_COUNT","Value":"12"}]}]})");
}

// A map is an object of its entries, in key order, false values included.
TEST(Json, MapsAreObjects) {
  // GPU_PROF_SQ_WAVES is inserted first but written second, as the writer sorts by key. The false
  // entry stays because leaving it out would lose the key.
  exportermetrics::GPUMetricConfig c;
  (*c.mutable_customlabels())["zone"] = "b";
  (*c.mutable_profilermetrics())["GPU_PROF_SQ_WAVES"] = true;
  (*c.mutable_profilermetrics())["GPU_PROF_GRBM_COUNT"] = false;
  EXPECT_EQ(wire::ToJson(c),
            R"({"CustomLabels":{"zone":"b"},)"
            R"("ProfilerMetrics":{"GPU_PROF_GRBM_COUNT":false,"GPU_PROF_SQ_WAVES":true}})");
}

}  // namespace
