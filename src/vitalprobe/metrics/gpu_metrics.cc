#include "vitalprobe/metrics/gpu_metrics.h"

#include <google/protobuf/descriptor.h>

#include <cstdint>
#include <optional>
#include <string>

#include "gpu.pb.h"
#include "vitalprobe/log/log.h"
#include "vitalprobe/metrics/metric_table.h"
#include "wire/json_reader.h"

namespace vitalprobe::metrics {
namespace {

namespace pb = google::protobuf;

// Takes a metric's values as they are read. The values of the GPU being read
// stay pending until it is whole, when they are kept or dropped.
class ValueSink {
 public:
  virtual ~ValueSink() = default;
  virtual void Pending(double value) = 0;
  virtual void DropPending() = 0;
  virtual void KeepPending() = 0;
  // Every value so far is void.
  virtual void Clear() = 0;
};

class ListSink : public ValueSink {
 public:
  std::vector<double> values;
  void Pending(double value) override { pending_.push_back(value); }
  void DropPending() override { pending_.clear(); }
  void KeepPending() override {
    values.insert(values.end(), pending_.begin(), pending_.end());
    pending_.clear();
  }
  void Clear() override {
    values.clear();
    pending_.clear();
  }

 private:
  std::vector<double> pending_;
};

class TallySink : public ValueSink {
 public:
  explicit TallySink(const std::function<bool(double)>& crosses) : crosses_(crosses) {}
  ValueTally tally;
  void Pending(double value) override { pending_.Add(crosses_(value)); }
  void DropPending() override { pending_ = {}; }
  void KeepPending() override {
    tally.count += pending_.count;
    tally.crossed = tally.crossed || pending_.crossed;
    pending_ = {};
  }
  void Clear() override { tally = pending_ = {}; }

 private:
  const std::function<bool(double)>& crosses_;
  ValueTally pending_;
};

// Gives each value of the metric to the sink as soon as it is read: the
// elements of the metric's list as they complete, the other values once their
// GPU is whole. Drops every GPU once read and every list element, and keeps
// no texts; a Response read again replaces the one before.
class MetricCollector : public wire::ListVisitor {
 public:
  MetricCollector(std::string_view metric, const wire::ListPresence& lists, ValueSink& sink)
      : metric_(metric),
        node_count_(IsNodeCountMetric(metric)),
        read_(MetricListOf(metric)),
        lists_(lists),
        sink_(sink) {}

  int64_t gpus() const { return gpus_; }

  bool Keep(pb::Message& record, const pb::FieldDescriptor& list, int index) override {
    if (&list == response_) {
      ++gpus_;
      const auto& gpu = static_cast<const zelgpu::GPUGetResponse&>(record).response(index);
      if (node_count_ || !gpu.has_stats()) {
        sink_.DropPending();
      } else {
        // The list's elements are gone: this gives the rest of the values.
        for (double v : FetchMetricFromGPU(gpu, metric_, lists_)) sink_.Pending(v);
        sink_.KeepPending();
      }
    } else if (&list == read_.list) {
      sink_.Pending(read_.Value(record, index));
    }
    return false;
  }

  void Emptied(const pb::Message&, const pb::FieldDescriptor& list) override {
    if (&list == response_) {
      gpus_ = 0;
      sink_.Clear();
    } else if (&list == read_.list) {
      sink_.DropPending();
    }
  }

  bool KeepTexts() const override { return false; }

 private:
  const pb::FieldDescriptor* response_ =
      zelgpu::GPUGetResponse::descriptor()->FindFieldByName("Response");
  std::string_view metric_;
  bool node_count_;
  MetricListRead read_;
  const wire::ListPresence& lists_;
  ValueSink& sink_;
  int64_t gpus_ = 0;
};

// Reads the answer into the sink; the number of GPUs when it decodes.
std::optional<int64_t> ReadMetric(std::string_view body, std::string_view metric,
                                  ValueSink& sink, std::source_location where) {
  zelgpu::GPUGetResponse response;
  wire::ListPresence lists;
  MetricCollector collector(metric, lists, sink);
  std::string error;
  if (!wire::ReadJson(body, &response, &error, &lists, &collector)) {
    log::Log(log::Level::kInfo, "unable to parse metrics response. error:" + error, {}, where);
    return std::nullopt;
  }
  return collector.gpus();
}

}  // namespace

std::vector<double> ParseGPUMetricsResponse(std::string_view body, std::string_view metric,
                                            std::source_location where) {
  ListSink sink;
  std::optional<int64_t> gpus = ReadMetric(body, metric, sink, where);
  if (!gpus) return {};
  if (IsNodeCountMetric(metric)) return {static_cast<double>(*gpus)};
  return sink.values;
}

ValueTally TallyGPUMetricsResponse(std::string_view body, std::string_view metric,
                                   const std::function<bool(double)>& crosses,
                                   std::source_location where) {
  TallySink sink(crosses);
  std::optional<int64_t> gpus = ReadMetric(body, metric, sink, where);
  if (!gpus) return {};
  if (IsNodeCountMetric(metric)) {
    ValueTally nodes;
    nodes.Add(crosses(static_cast<double>(*gpus)));
    return nodes;
  }
  return sink.tally;
}

}  // namespace vitalprobe::metrics
