/*
 * Reads a GPU metrics answer as a stream, so the full list of GPUs is never held in memory.
 * ReadJson calls MetricCollector for list elements; the collector extracts the metric from each
 * GPU and tells the reader to discard it. The values are handed out only when the whole body has
 * been read.
 */
#include "vitalprobe/metrics/gpu_metrics.h"

#include <google/protobuf/descriptor.h>

#include <cstdint>
#include <string>

#include "gpu.pb.h"
#include "vitalprobe/log/log.h"
#include "vitalprobe/metrics/metric_table.h"
#include "wire/json_reader.h"

namespace vitalprobe::metrics {
namespace {

namespace pb = google::protobuf;

// Takes each GPU's values as soon as the GPU is read whole, then drops it, and
// drops the elements of every list that the metric does not read; a Response
// read again replaces the one before.
class MetricCollector : public wire::ListVisitor {
 public:
  // Stores metric as a view and lists by reference, so both must outlive the collector.
  MetricCollector(std::string_view metric, const wire::ListPresence& lists)
      : metric_(metric),
        node_count_(IsNodeCountMetric(metric)),
        needed_(MetricList(metric)),
        lists_(lists) {}

  std::vector<double> values() const {
    return node_count_ ? std::vector<double>{static_cast<double>(gpus_)} : values_;
  }

  bool Keep(pb::Message& record, const pb::FieldDescriptor& list, int index) override {
    // Descriptors are compared by address, which identifies the field whatever message is being
    // read.
    if (&list == response_) {
      ++gpus_;
      if (!node_count_) {
        // The match on response_ makes this cast valid. The values must be taken now, because
        // returning false drops the element.
        const auto& gpu = static_cast<const zelgpu::GPUGetResponse&>(record).response(index);
        std::vector<double> some = FetchMetricFromGPU(gpu, metric_, lists_);
        values_.insert(values_.end(), some.begin(), some.end());
      }
      return false;
    }
    return &list == needed_;
  }

  void Emptied(const pb::Message&, const pb::FieldDescriptor& list) override {
    if (&list != response_) return;
    // Both results start over: a list of 3 GPUs read again with 2 counts 2, not 5.
    gpus_ = 0;
    values_.clear();
  }

 private:
  const pb::FieldDescriptor* response_ =
      zelgpu::GPUGetResponse::descriptor()->FindFieldByName("Response");
  std::string_view metric_;
  bool node_count_;
  const pb::FieldDescriptor* needed_;
  // The same object ReadJson receives, so FetchMetricFromGPU sees what the reader has recorded so
  // far.
  const wire::ListPresence& lists_;
  int64_t gpus_ = 0;
  std::vector<double> values_;
};

}  // namespace

std::vector<double> ParseGPUMetricsResponse(std::string_view body, std::string_view metric,
                                            std::source_location where) {
  zelgpu::GPUGetResponse response;
  wire::ListPresence lists;
  MetricCollector collector(metric, lists);
  std::string error;
  if (!wire::ReadJson(body, &response, &error, &lists, &collector)) {
    log::Log(log::Level::kInfo, "unable to parse metrics response. error:" + error, {}, where);
    // Values collected before the error are discarded, so a broken answer never gives a partial
    // result.
    return {};
  }
  return collector.values();
}

}  // namespace vitalprobe::metrics
