// Which field of a GPU record each metric name selects, and how absent
// records and lists read. One row per accepted GPUMetricField value.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace google::protobuf {
class FieldDescriptor;
class Message;
}
namespace wire {
class ListPresence;
}
namespace zelgpu {
class GPU;
}

namespace vitalprobe::metrics {

// The record a row reads from.
enum class Base { kStats, kStatus };

enum class Shape {
  kField,        // a scalar of the base record: one value
  kSubField,     // a scalar of a sub-record: one value, 0 when base or sub-record is absent
  kSubList,      // a list of a sub-record: every element, one 0 when the sub-record is absent
  kListOfField,  // a scalar of each element of a list: every element, one 0 when base or
                 // list is absent
  kFreeVRAM,     // Status VRAMStatus.Size less Stats VRAMUsage.UsedVRAM; 0 when no total
};

struct MetricRow {
  int metric;               // the GPUMetricField number
  Base base;
  Shape shape;
  std::string_view outer;   // field of the base record
  std::string_view inner;   // field inside `outer` ("" for kField)
};

// The rows, in GPUMetricField order: 1 to 88 and 90 to 97.
const std::vector<MetricRow>& MetricRows();

// The row whose metric's name equals `name` upper-cased; null when none
// (also for GPU_NODES_TOTAL, GPU_HEALTH and every later value).
const MetricRow* FindMetricRow(std::string_view name);

// The values of one metric of one GPU, in list order; none when the GPU has no
// Stats or the name selects no row. `lists` tells which lists of the decoded
// answer held an array.
std::vector<double> FetchMetricFromGPU(const zelgpu::GPU& gpu, std::string_view name,
                                       const wire::ListPresence& lists);

// The list whose elements the metric of `name` reads, and how it reads them;
// looked up once.
struct MetricListRead {
  const google::protobuf::FieldDescriptor* list = nullptr;  // null: the metric reads none
  // The field of each element record that holds the value; null when the
  // elements are the values.
  const google::protobuf::FieldDescriptor* element_field = nullptr;

  // The value of element `index` of `list` in `record`.
  double Value(const google::protobuf::Message& record, int index) const;
};
MetricListRead MetricListOf(std::string_view name);

// True for GPU_NODES_TOTAL (value 0), which counts the GPUs of an answer.
bool IsNodeCountMetric(std::string_view name);

// ASCII upper case, the form metric names are compared in.
std::string UpperName(std::string_view name);

}  // namespace vitalprobe::metrics
