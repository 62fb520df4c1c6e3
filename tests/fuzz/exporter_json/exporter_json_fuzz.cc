// The JSON reader on the exporter's answers: the first byte chooses the GPU
// metrics answer (GPUGetResponse) or the in-band RAS answer
// (GPUCPERGetResponse), the rest is the body. A body that reads must give
// every metric of every GPU and its RAS counts, and the record written back
// as JSON must read to an equal record.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "exporterconfig.pb.h"
#include "gpu.pb.h"
#include "fuzz/fuzz_support.h"
#include "support/same_record.h"
#include "vitalprobe/metrics/inband_ras.h"
#include "vitalprobe/metrics/metric_table.h"
#include "wire/json_reader.h"
#include "wire/json_writer.h"

namespace {

void ExpectReadsBack(const fuzz::pb::Message& record) {
  std::string text = wire::ToJson(record);
  std::unique_ptr<fuzz::pb::Message> back(record.New());
  std::string error;
  if (!wire::ReadJson(text, back.get(), &error)) {
    fuzz::Fail("written JSON does not read", text + "\n" + error);
  }
  if (!testsupport::SameNanEqual(record, *back)) {
    fuzz::Fail("written JSON reads to another record", text + "\n" + back->ShortDebugString());
  }
}

void Metrics(const zelgpu::GPUGetResponse& answer, const wire::ListPresence& lists) {
  const fuzz::pb::EnumDescriptor* names = exportermetrics::GPUMetricField_descriptor();
  for (const zelgpu::GPU& gpu : answer.response()) {
    for (int i = 0; i < names->value_count(); ++i) {
      vitalprobe::metrics::FetchMetricFromGPU(gpu, names->value(i)->name(), lists);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string_view body(reinterpret_cast<const char*>(data) + 1, size - 1);
  std::string error;
  if (data[0] % 2 == 0) {
    zelgpu::GPUGetResponse answer;
    wire::ListPresence lists;
    if (!wire::ReadJson(body, &answer, &error, &lists)) return 0;
    Metrics(answer, lists);
    ExpectReadsBack(answer);
  } else {
    zelgpu::GPUCPERGetResponse answer;
    if (!wire::ReadJson(body, &answer, &error)) return 0;
    vitalprobe::metrics::CountRasRecords(answer, 0);
    // A few of the ids the answer holds: each count walks the whole answer.
    int ids = 0;
    for (const zelgpu::GPUCPEREntry& gpu : answer.cper()) {
      for (const zelgpu::CPEREntry& record : gpu.cperentry()) {
        for (uint64_t id : record.zfid()) {
          if (ids++ < 8) vitalprobe::metrics::CountRasRecords(answer, id);
        }
      }
    }
    ExpectReadsBack(answer);
  }
  return 0;
}
