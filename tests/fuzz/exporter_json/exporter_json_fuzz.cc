// The JSON reader on the exporter's answers: the first byte chooses the GPU
// metrics answer (GPUGetResponse) or the in-band RAS answer
// (GPUCPERGetResponse), the rest is the body. A body that reads must give
// every metric of every GPU, the streamed RAS check must agree with the whole
// record, and the record written back as JSON must read to the record as the
// writer sees it (testsupport::AsWritten).
#include <algorithm>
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
  if (!testsupport::SameAsWritten(testsupport::WrittenAs::kJson, record, *back)) {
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

// The records the check counts: all, or those whose ZFId list holds `zfid`.
int64_t Count(const zelgpu::GPUCPERGetResponse& answer, uint64_t zfid) {
  int64_t n = 0;
  for (const zelgpu::GPUCPEREntry& gpu : answer.cper()) {
    for (const zelgpu::CPEREntry& record : gpu.cperentry()) {
      const auto& ids = record.zfid();
      n += zfid == 0 || std::find(ids.begin(), ids.end(), zfid) != ids.end();
    }
  }
  return n;
}

uint64_t FirstZFId(const zelgpu::GPUCPERGetResponse& answer) {
  for (const zelgpu::GPUCPEREntry& gpu : answer.cper()) {
    for (const zelgpu::CPEREntry& record : gpu.cperentry()) {
      if (record.zfid_size() > 0) return record.zfid(0);
    }
  }
  return 0;
}

// The check reads the body in pieces as it arrives, counting and dropping
// records: it must decode exactly when the whole text reads, and count what
// the whole record holds.
void ExpectStreamedCount(std::string_view body, bool read,
                         const zelgpu::GPUCPERGetResponse& answer, uint64_t zfid) {
  const size_t piece = 1 + body.size() % 7;
  size_t at = 0;
  wire::JsonPieces pieces = [&](std::string_view* out) {
    if (at >= body.size()) return false;
    *out = body.substr(at, piece);
    at += out->size();
    return true;
  };
  const vitalprobe::metrics::InbandRasAnswer streamed =
      vitalprobe::metrics::ParseInbandRasErrorsResponse(pieces, zfid);
  if (streamed.decoded != read) fuzz::Fail("streamed and whole reads disagree", streamed.error);
  if (!read) return;
  if (streamed.api_status != static_cast<int>(answer.apistatus())) {
    fuzz::Fail("streamed ApiStatus differs");
  }
  if (streamed.count != Count(answer, zfid)) fuzz::Fail("streamed count differs");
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
    const bool read = wire::ReadJson(body, &answer, &error);
    const uint64_t zfid = FirstZFId(answer);
    ExpectStreamedCount(body, read, answer, 0);
    if (zfid != 0) ExpectStreamedCount(body, read, answer, zfid);
    if (!read) return 0;
    ExpectReadsBack(answer);
  }
  return 0;
}
