// The JSON reader on the exporter's answers: the first byte chooses the GPU
// metrics answer (GPUGetResponse, even bytes) or the in-band RAS answer
// (GPUCPERGetResponse, odd bytes), the rest is the body. A body that reads
// must give every metric of every GPU; the metric that the first byte names
// (its half, as a GPUMetricField index) must read the same from the streamed
// answer as from the whole record, and its counter and gauge verdicts must
// agree with an exact reckoning on its values, also when judged on their
// tally as the body is read. Texts only checked fail exactly where kept ones
// do. The streamed RAS check must agree with the whole record, and so must
// its verdict. The record written
// back as JSON must read to the record as the writer sees it
// (testsupport::AsWritten).
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "exporterconfig.pb.h"
#include "gpu.pb.h"
#include "fuzz/fuzz_support.h"
#include "support/same_record.h"
#include "vitalprobe/metrics/gpu_metrics.h"
#include "vitalprobe/metrics/inband_ras.h"
#include "vitalprobe/metrics/metric_table.h"
#include "vitalprobe/metrics/verdict.h"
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

namespace metrics = vitalprobe::metrics;

// Every metric of every GPU; the values of `chosen` over the whole answer.
std::vector<double> Metrics(const zelgpu::GPUGetResponse& answer, const wire::ListPresence& lists,
                            std::string_view chosen) {
  const fuzz::pb::EnumDescriptor* names = exportermetrics::GPUMetricField_descriptor();
  std::vector<double> values;
  for (const zelgpu::GPU& gpu : answer.response()) {
    for (int i = 0; i < names->value_count(); ++i) {
      std::vector<double> some = metrics::FetchMetricFromGPU(gpu, names->value(i)->name(), lists);
      if (names->value(i)->name() == chosen) values.insert(values.end(), some.begin(), some.end());
    }
  }
  if (metrics::IsNodeCountMetric(chosen)) return {static_cast<double>(answer.response_size())};
  return values;
}

bool SameValues(const std::vector<double>& a, const std::vector<double>& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](double x, double y) {
    return std::bit_cast<uint64_t>(x) == std::bit_cast<uint64_t>(y);
  });
}

// A long double holds every 64-bit integer and every double exactly.
static_assert(std::numeric_limits<long double>::digits >= 64);

// The counter value of v, reckoned exactly: the integer part when it is a
// 64-bit integer, else the smallest one.
int64_t ExactCounterValue(double v) {
  const long double x = v;
  if (std::isnan(x) || x < -0x1p63L || x >= 0x1p63L) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(std::truncl(x));
}

template <typename Crosses>
int ExpectedStatus(const std::vector<double>& values, Crosses crosses) {
  if (values.empty()) return metrics::kFailed;
  return std::any_of(values.begin(), values.end(), crosses) ? metrics::kCrossed
                                                            : metrics::kWithin;
}

void ExpectVerdict(const metrics::Verdict& got, int status, bool host_service,
                   std::string_view what) {
  if (got.status != status) fuzz::Fail(what, got.line);
  // Only a check within its threshold outside host-service mode prints nothing.
  if (got.line.empty() != (status == metrics::kWithin && !host_service)) {
    fuzz::Fail("a verdict's line is wrongly there or missing", got.line);
  }
}

// The thresholds worth judging the values against: the edges of the range,
// and each value's neighbours (only the first few values, to stay fast).
template <typename T>
std::vector<T> Thresholds(const std::vector<double>& values, std::vector<T> edges,
                          T (*near)(double, int)) {
  for (size_t i = 0; i < values.size() && i < 4; ++i) {
    for (int step : {-1, 0, 1}) edges.push_back(near(values[i], step));
  }
  return edges;
}

int64_t CounterNear(double v, int step) {
  const int64_t c = ExactCounterValue(v);
  if (step < 0) return c == std::numeric_limits<int64_t>::min() ? c : c - 1;
  if (step > 0) return c == std::numeric_limits<int64_t>::max() ? c : c + 1;
  return c;
}

double GaugeNear(double v, int step) {
  if (step == 0) return v;
  return std::nextafter(v, step < 0 ? -INFINITY : INFINITY);
}

// The checks judge the tally of the values as the body is read, with each
// threshold.
void ExpectCounterVerdicts(std::string_view body, std::string_view metric,
                           const std::vector<double>& values) {
  for (double v : values) {
    if (metrics::CounterValue(v) != ExactCounterValue(v)) {
      fuzz::Fail("a counter value is not the value's integer part", std::to_string(v));
    }
  }
  constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  for (int64_t t : Thresholds<int64_t>(values, {kMin, -1, 0, kMax}, CounterNear)) {
    const int status = ExpectedStatus(values, [t](double v) { return ExactCounterValue(v) > t; });
    const metrics::ValueTally tally = metrics::TallyGPUMetricsResponse(
        body, metric, [t](double v) { return metrics::CounterCrosses(v, t); });
    for (bool host : {false, true}) {
      ExpectVerdict(metrics::JudgeCounter(metric, values, t, host), status, host,
                    "counter verdict differs from the values'");
      ExpectVerdict(metrics::JudgeCounter(metric, tally, host), status, host,
                    "streamed counter verdict differs from the values'");
    }
  }
}

void ExpectGaugeVerdicts(std::string_view body, std::string_view metric,
                         const std::vector<double>& values) {
  constexpr double kInf = INFINITY;
  for (double t : Thresholds<double>(values, {-kInf, -0.0, 0.0, kInf, NAN}, GaugeNear)) {
    // NaN on either side compares false.
    const int status = ExpectedStatus(values, [t](double v) {
      return static_cast<long double>(v) > static_cast<long double>(t);
    });
    const metrics::ValueTally tally = metrics::TallyGPUMetricsResponse(
        body, metric, [t](double v) { return metrics::GaugeCrosses(v, t); });
    for (bool host : {false, true}) {
      ExpectVerdict(metrics::JudgeGauge(metric, values, t, host), status, host,
                    "gauge verdict differs from the values'");
      ExpectVerdict(metrics::JudgeGauge(metric, tally, host), status, host,
                    "streamed gauge verdict differs from the values'");
    }
  }
}

// The check reads the metric from the body as it streams, dropping each GPU
// once read: it must give the values of the whole record, and be judged on
// them as the values say.
void ExpectMetricChecks(std::string_view body, const std::vector<double>& whole,
                        std::string_view metric) {
  const std::vector<double> streamed = metrics::ParseGPUMetricsResponse(body, metric);
  if (!SameValues(streamed, whole)) {
    fuzz::Fail("streamed metric values differ from the whole record's", std::string(metric));
  }
  ExpectCounterVerdicts(body, metric, whole);
  ExpectGaugeVerdicts(body, metric, whole);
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
  for (int64_t t : {streamed.count - 1, streamed.count}) {
    const int status = streamed.count > t ? metrics::kCrossed : metrics::kWithin;
    for (bool host : {false, true}) {
      ExpectVerdict(metrics::JudgeRasCount(streamed.count, t, host), status, host,
                    "RAS verdict differs from the count's");
    }
  }
}

// Keeps every element, and no text.
struct TextsChecked : wire::ListVisitor {
  bool Keep(fuzz::pb::Message&, const fuzz::pb::FieldDescriptor&, int) override { return true; }
  void Emptied(const fuzz::pb::Message&, const fuzz::pb::FieldDescriptor&) override {}
  bool KeepTexts() const override { return false; }
};

// Texts that are only checked, as the checks read them, fail exactly where
// kept ones do, with the same error text.
void ExpectTextsChecked(std::string_view body, const fuzz::pb::Message& prototype, bool read,
                        const std::string& error) {
  std::unique_ptr<fuzz::pb::Message> record(prototype.New());
  TextsChecked visitor;
  std::string checked_error;
  const bool checked = wire::ReadJson(body, record.get(), &checked_error, nullptr, &visitor);
  if (checked != read || checked_error != error) {
    fuzz::Fail("texts only checked read otherwise than kept ones", error + "\n" + checked_error);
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
    const bool read = wire::ReadJson(body, &answer, &error, &lists);
    ExpectTextsChecked(body, answer, read, error);
    if (!read) return 0;
    const fuzz::pb::EnumDescriptor* names = exportermetrics::GPUMetricField_descriptor();
    const std::string& metric = names->value(data[0] / 2 % names->value_count())->name();
    ExpectMetricChecks(body, Metrics(answer, lists, metric), metric);
    ExpectReadsBack(answer);
  } else {
    zelgpu::GPUCPERGetResponse answer;
    const bool read = wire::ReadJson(body, &answer, &error);
    ExpectTextsChecked(body, answer, read, error);
    const uint64_t zfid = FirstZFId(answer);
    ExpectStreamedCount(body, read, answer, 0);
    if (zfid != 0) ExpectStreamedCount(body, read, answer, zfid);
    if (!read) return 0;
    ExpectReadsBack(answer);
  }
  return 0;
}
