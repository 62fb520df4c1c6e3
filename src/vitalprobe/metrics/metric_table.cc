/*
 * Turns a metric name into a field of the GPU protobuf schema and reads that field's values from a
 * decoded record by reflection. Row lookups upper-case the name and search one shared map, which
 * the first of them builds by resolving the whole table against the schema. FetchMetricFromGPU
 * takes the values from a complete GPU record, while MetricListOf hands out field descriptors with
 * which a caller can read list elements one at a time. The table and the map do not change once
 * built, so pointers into them stay good.
 */
#include "vitalprobe/metrics/metric_table.h"

#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>

#include <stdexcept>
#include <string>
#include <unordered_map>

#include "exporterconfig.pb.h"
#include "gpu.pb.h"
#include "wire/enum_text.h"
#include "wire/json_reader.h"

namespace vitalprobe::metrics {
namespace {

namespace pb = google::protobuf;

constexpr Base S = Base::kStats;
constexpr Base T = Base::kStatus;
constexpr Shape kField = Shape::kField;
constexpr Shape kSub = Shape::kSubField;
constexpr Shape kSubList = Shape::kSubList;
constexpr Shape kEach = Shape::kListOfField;

// One row per accepted metric, in GPUMetricField order.
const std::vector<MetricRow>& BuildRows() {
  // The names must match the schema's field names exactly, since FieldOf looks them up as written.
  // Row 3, for example, reads Stats, then its Temperature record, then EdgeTemperature in that.
  // Number 89 has no row, so its name finds nothing.
  static const std::vector<MetricRow> rows = {
      {1, S, kField, "PackagePower", ""},
      {2, S, kField, "AvgPackagePower", ""},
      {3, S, kSub, "Temperature", "EdgeTemperature"},
      {4, S, kSub, "Temperature", "JunctionTemperature"},
      {5, S, kSub, "Temperature", "MemoryTemperature"},
      {6, S, kSubList, "Temperature", "HBMTemperature"},
      {7, S, kSub, "Usage", "GFXActivity"},
      {8, S, kSub, "Usage", "UMCActivity"},
      {9, S, kSub, "Usage", "MMActivity"},
      {10, S, kSubList, "Usage", "VCNActivity"},
      {11, S, kSubList, "Usage", "JPEGActivity"},
      {12, S, kSub, "Voltage", "Voltage"},
      {13, S, kSub, "Voltage", "GFXVoltage"},
      {14, S, kSub, "Voltage", "MemoryVoltage"},
      {15, T, kSub, "PCIeStatus", "Speed"},
      {16, T, kSub, "PCIeStatus", "MaxSpeed"},
      {17, T, kSub, "PCIeStatus", "Bandwidth"},
      {18, S, kField, "EnergyConsumed", ""},
      {19, S, kSub, "PCIeStats", "ReplayCount"},
      {20, S, kSub, "PCIeStats", "RecoveryCount"},
      {21, S, kSub, "PCIeStats", "ReplayRolloverCount"},
      {22, S, kSub, "PCIeStats", "NACKSentCount"},
      {23, S, kSub, "PCIeStats", "NACKReceivedCount"},
      {24, T, kEach, "ClockStatus", "Frequency"},
      {25, S, kField, "PowerUsage", ""},
      {26, T, kSub, "VRAMStatus", "Size"},
      {27, S, kField, "TotalCorrectableErrors", ""},
      {28, S, kField, "TotalUncorrectableErrors", ""},
      {29, S, kField, "SDMACorrectableErrors", ""},
      {30, S, kField, "SDMAUncorrectableErrors", ""},
      {31, S, kField, "GFXCorrectableErrors", ""},
      {32, S, kField, "GFXUncorrectableErrors", ""},
      {33, S, kField, "MMHUBCorrectableErrors", ""},
      {34, S, kField, "MMHUBUncorrectableErrors", ""},
      {35, S, kField, "ATHUBCorrectableErrors", ""},
      {36, S, kField, "ATHUBUncorrectableErrors", ""},
      {37, S, kField, "BIFCorrectableErrors", ""},
      {38, S, kField, "BIFUncorrectableErrors", ""},
      {39, S, kField, "HDPCorrectableErrors", ""},
      {40, S, kField, "HDPUncorrectableErrors", ""},
      {41, S, kField, "ZLKWAFLCorrectableErrors", ""},
      {42, S, kField, "ZLKWAFLUncorrectableErrors", ""},
      {43, S, kField, "DFCorrectableErrors", ""},
      {44, S, kField, "DFUncorrectableErrors", ""},
      {45, S, kField, "SMNCorrectableErrors", ""},
      {46, S, kField, "SMNUncorrectableErrors", ""},
      {47, S, kField, "SEMCorrectableErrors", ""},
      {48, S, kField, "SEMUncorrectableErrors", ""},
      {49, S, kField, "MP0CorrectableErrors", ""},
      {50, S, kField, "MP0UncorrectableErrors", ""},
      {51, S, kField, "MP1CorrectableErrors", ""},
      {52, S, kField, "MP1UncorrectableErrors", ""},
      {53, S, kField, "FUSECorrectableErrors", ""},
      {54, S, kField, "FUSEUncorrectableErrors", ""},
      {55, S, kField, "UMCCorrectableErrors", ""},
      {56, S, kField, "UMCUncorrectableErrors", ""},
      {57, S, kField, "ZLKNeighbor0TxNOPs", ""},
      {58, S, kField, "ZLKNeighbor0TxRequests", ""},
      {59, S, kField, "ZLKNeighbor0TxResponses", ""},
      {60, S, kField, "ZLKNeighbor0TXBeats", ""},
      {61, S, kField, "ZLKNeighbor1TxNOPs", ""},
      {62, S, kField, "ZLKNeighbor1TxRequests", ""},
      {63, S, kField, "ZLKNeighbor1TxResponses", ""},
      {64, S, kField, "ZLKNeighbor1TXBeats", ""},
      {65, S, kField, "ZLKNeighbor0TxThroughput", ""},
      {66, S, kField, "ZLKNeighbor1TxThroughput", ""},
      {67, S, kField, "ZLKNeighbor2TxThroughput", ""},
      {68, S, kField, "ZLKNeighbor3TxThroughput", ""},
      {69, S, kField, "ZLKNeighbor4TxThroughput", ""},
      {70, S, kField, "ZLKNeighbor5TxThroughput", ""},
      {71, S, kSub, "VRAMUsage", "UsedVRAM"},
      {72, S, Shape::kFreeVRAM, "VRAMUsage", "UsedVRAM"},
      {73, S, kSub, "VRAMUsage", "TotalVisibleVRAM"},
      {74, S, kSub, "VRAMUsage", "UsedVisibleVRAM"},
      {75, S, kSub, "VRAMUsage", "FreeVisibleVRAM"},
      {76, S, kSub, "VRAMUsage", "TotalGTT"},
      {77, S, kSub, "VRAMUsage", "UsedGTT"},
      {78, S, kSub, "VRAMUsage", "FreeGTT"},
      {79, S, kField, "MCACorrectableErrors", ""},
      {80, S, kField, "MCAUncorrectableErrors", ""},
      {81, S, kField, "VCNCorrectableErrors", ""},
      {82, S, kField, "VCNUncorrectableErrors", ""},
      {83, S, kField, "JPEGCorrectableErrors", ""},
      {84, S, kField, "JPEGUncorrectableErrors", ""},
      {85, S, kField, "IHCorrectableErrors", ""},
      {86, S, kField, "IHUncorrectableErrors", ""},
      {87, S, kField, "MPIOCorrectableErrors", ""},
      {88, S, kField, "MPIOUncorrectableErrors", ""},
      {90, S, kEach, "ZLKLinkStats", "DataRead"},
      {91, S, kEach, "ZLKLinkStats", "DataWrite"},
      {92, S, kSub, "ViolationStats", "CurrentAccumulatedCounter"},
      {93, S, kSub, "ViolationStats", "ProcessorHotResidencyAccumulated"},
      {94, S, kSub, "ViolationStats", "PPTResidencyAccumulated"},
      {95, S, kSub, "ViolationStats", "SocketThermalResidencyAccumulated"},
      {96, S, kSub, "ViolationStats", "VRThermalResidencyAccumulated"},
      {97, S, kSub, "ViolationStats", "HBMThermalResidencyAccumulated"},
  };
  return rows;
}

// A row with its fields looked up in the schema.
struct ResolvedRow {
  // Points into the static table of BuildRows, which is never resized.
  const MetricRow* row;
  // Holds the value itself for kField; for the other shapes it is the record or list that contains
  // `inner`.
  const pb::FieldDescriptor* outer;
  const pb::FieldDescriptor* inner;  // null for kField
};

// Looks a field up by name and throws, naming the metric, when there is none. `record` is null
// when the outer field is not a message, and that ends in the same exception.
const pb::FieldDescriptor* FieldOf(const pb::Descriptor* record, std::string_view name,
                                   const MetricRow& row) {
  const pb::FieldDescriptor* f = record ? record->FindFieldByName(std::string(name)) : nullptr;
  if (f == nullptr) {
    throw std::logic_error("metric " + std::to_string(row.metric) + ": no field " +
                           std::string(name));
  }
  return f;
}

ResolvedRow Resolve(const MetricRow& row) {
  const pb::Descriptor* base = row.base == Base::kStats ? zelgpu::GPUStats::descriptor()
                                                        : zelgpu::GPUStatus::descriptor();
  ResolvedRow r{&row, FieldOf(base, row.outer, row), nullptr};
  // The inner field is looked up in the message type of the outer one, so the outer must be
  // resolved first. The kFreeVRAM row passes through here too and needs a valid inner name,
  // although Extract does not use it.
  if (row.shape != Shape::kField) r.inner = FieldOf(r.outer->message_type(), row.inner, row);
  return r;
}

// Upper-cased metric name to its resolved row.
const std::unordered_map<std::string, ResolvedRow>& RowsByName() {
  // An exception from this initializer leaves the static uninitialized, so a table that disagrees
  // with the schema throws again on the next call instead of leaving a half-filled map.
  static const std::unordered_map<std::string, ResolvedRow> by_name = [] {
    std::unordered_map<std::string, ResolvedRow> m;
    const pb::EnumDescriptor* fields = exportermetrics::GPUMetricField_descriptor();
    for (const MetricRow& row : MetricRows()) {
      std::optional<std::string_view> name = wire::EnumName(fields, row.metric);
      if (!name) throw std::logic_error("GPUMetricField has no value " + std::to_string(row.metric));
      // The key is the name as the enum gives it, whereas lookups search for the upper-cased form;
      // a name with lower-case letters would never be found.
      m.emplace(std::string(*name), Resolve(row));
    }
    return m;
  }();
  return by_name;
}

// Reads a singular numeric field as a double; an unset field gives its default. The getter must
// match the field's C++ type, because protobuf treats a mismatch as a fatal error. Integers of 64
// bits are rounded above 2^53: 9007199254740993 becomes 9007199254740992.
double ScalarValue(const pb::Message& record, const pb::FieldDescriptor* f) {
  const pb::Reflection* r = record.GetReflection();
  switch (f->cpp_type()) {
    case pb::FieldDescriptor::CPPTYPE_INT32: return r->GetInt32(record, f);
    case pb::FieldDescriptor::CPPTYPE_INT64: return static_cast<double>(r->GetInt64(record, f));
    case pb::FieldDescriptor::CPPTYPE_UINT32: return r->GetUInt32(record, f);
    case pb::FieldDescriptor::CPPTYPE_UINT64: return static_cast<double>(r->GetUInt64(record, f));
    case pb::FieldDescriptor::CPPTYPE_FLOAT: return r->GetFloat(record, f);
    case pb::FieldDescriptor::CPPTYPE_DOUBLE: return r->GetDouble(record, f);
    default: throw std::logic_error("metric field " + f->name() + " is not a number");
  }
}

// The counterpart of ScalarValue for repeated fields, which have getters of their own. `i` must be
// from 0 to FieldSize - 1.
double ElementValue(const pb::Message& record, const pb::FieldDescriptor* f, int i) {
  const pb::Reflection* r = record.GetReflection();
  switch (f->cpp_type()) {
    case pb::FieldDescriptor::CPPTYPE_INT32: return r->GetRepeatedInt32(record, f, i);
    case pb::FieldDescriptor::CPPTYPE_INT64:
      return static_cast<double>(r->GetRepeatedInt64(record, f, i));
    case pb::FieldDescriptor::CPPTYPE_UINT32: return r->GetRepeatedUInt32(record, f, i);
    case pb::FieldDescriptor::CPPTYPE_UINT64:
      return static_cast<double>(r->GetRepeatedUInt64(record, f, i));
    case pb::FieldDescriptor::CPPTYPE_FLOAT: return r->GetRepeatedFloat(record, f, i);
    case pb::FieldDescriptor::CPPTYPE_DOUBLE: return r->GetRepeatedDouble(record, f, i);
    default: throw std::logic_error("metric field " + f->name() + " is not a number");
  }
}

// The sub-record `f` of `record`, or null when absent.
const pb::Message* SubRecord(const pb::Message* record, const pb::FieldDescriptor* f) {
  // A null record passes through, so a missing base and a missing sub-record look the same to
  // callers. The HasField test is needed because GetMessage returns a default instance for an
  // absent record, which could not be told from an empty one.
  if (record == nullptr || !record->GetReflection()->HasField(*record, f)) return nullptr;
  return &record->GetReflection()->GetMessage(*record, f);
}

double SubFieldOrZero(const pb::Message* record, const ResolvedRow& r) {
  const pb::Message* sub = SubRecord(record, r.outer);
  return sub ? ScalarValue(*sub, r.inner) : 0;
}

// The total comes from Status and the used amount from Stats, with no conversion between them. A
// size of 16384 with 1024 used gives 15360; without a VRAMUsage record the whole 16384 counts as
// free. Without a positive total the result is 0, not a negative used amount.
double FreeVRAM(const zelgpu::GPU& gpu) {
  double total = 0;
  if (gpu.has_status() && gpu.status().has_vramstatus()) {
    total = static_cast<double>(gpu.status().vramstatus().size());
  }
  double used = gpu.stats().has_vramusage()
                    ? static_cast<double>(gpu.stats().vramusage().usedvram())
                    : 0;
  return total > 0 ? total - used : 0;
}

std::vector<double> Extract(const zelgpu::GPU& gpu, const ResolvedRow& r,
                            const wire::ListPresence& lists) {
  // Stays null only for a Status row on a GPU without Status; the cases below turn that into a 0.
  const pb::Message* base = nullptr;
  if (r.row->base == Base::kStats) {
    base = &gpu.stats();
  } else if (gpu.has_status()) {
    base = &gpu.status();
  }
  switch (r.row->shape) {
    case Shape::kField:
      // The braces make a vector of one element, so an absent base gives one value of 0 and not an
      // empty result.
      return {base ? ScalarValue(*base, r.outer) : 0};
    case Shape::kSubField:
      return {SubFieldOrZero(base, r)};
    case Shape::kSubList: {
      const pb::Message* sub = SubRecord(base, r.outer);
      // An absent sub-record gives one 0, but a present one with an empty list gives no values.
      // The difference matters to a verdict: a 0 is compared with the threshold, while no values
      // at all read as "not found".
      if (sub == nullptr) return {0};
      std::vector<double> values;
      int n = sub->GetReflection()->FieldSize(*sub, r.inner);
      for (int i = 0; i < n; ++i) values.push_back(ElementValue(*sub, r.inner, i));
      return values;
    }
    case Shape::kListOfField: {
      // Repeated fields have no presence in protobuf: their size is 0 both for a missing list and
      // for an empty array. `lists` tells the two apart, so a missing list gives one 0 and an
      // empty array gives nothing. The null test must come first, as `base` is dereferenced for
      // the lookup.
      if (base == nullptr || !lists.Has(*base, *r.outer)) return {0};
      const pb::Reflection* refl = base->GetReflection();
      std::vector<double> values;
      int n = refl->FieldSize(*base, r.outer);
      for (int i = 0; i < n; ++i) {
        values.push_back(ScalarValue(refl->GetRepeatedMessage(*base, r.outer, i), r.inner));
      }
      return values;
    }
    case Shape::kFreeVRAM:
      return {FreeVRAM(gpu)};
  }
  // Each Shape returns in its case above, so this is reached only by a value outside the enum.
  return {};
}

}  // namespace

const std::vector<MetricRow>& MetricRows() { return BuildRows(); }

std::string UpperName(std::string_view name) {
  std::string upper(name);
  for (char& c : upper) {
    // Changes only the bytes a to z, whatever the locale, so "gpu_x1" becomes "GPU_X1" and other
    // bytes stay as they are.
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return upper;
}

// The table has no row for value 0, so FindMetricRow returns null for this name and callers have
// to ask here to recognize it. The name is read from the enum on the first call and kept.
bool IsNodeCountMetric(std::string_view name) {
  static const std::string nodes_total(
      *wire::EnumName(exportermetrics::GPUMetricField_descriptor(), 0));
  return UpperName(name) == nodes_total;
}

const MetricRow* FindMetricRow(std::string_view name) {
  const auto& by_name = RowsByName();
  auto it = by_name.find(UpperName(name));
  return it == by_name.end() ? nullptr : it->second.row;
}

// An unknown name and a metric that reads no list give the same empty result; FindMetricRow tells
// them apart. Metric 6 gives HBMTemperature with no element field, metric 24 gives ClockStatus
// with Frequency.
MetricListRead MetricListOf(std::string_view name) {
  const auto& by_name = RowsByName();
  auto it = by_name.find(UpperName(name));
  if (it == by_name.end()) return {};
  const ResolvedRow& r = it->second;
  if (r.row->shape == Shape::kSubList) return {r.inner, nullptr};
  if (r.row->shape == Shape::kListOfField) return {r.outer, r.inner};
  return {};
}

// `list` must not be null, and `record` must be the message that directly holds it: the
// Temperature record for metric 6, but the Status record for metric 24.
double MetricListRead::Value(const pb::Message& record, int index) const {
  if (element_field == nullptr) return ElementValue(record, list, index);
  return ScalarValue(record.GetReflection()->GetRepeatedMessage(record, list, index),
                     element_field);
}

std::vector<double> FetchMetricFromGPU(const zelgpu::GPU& gpu, std::string_view name,
                                       const wire::ListPresence& lists) {
  // This applies to Status metrics as well: a GPU with Status but no Stats gives no values for
  // metric 15. It also means that Extract always finds a real Stats record.
  if (!gpu.has_stats()) return {};
  const auto& by_name = RowsByName();
  auto it = by_name.find(UpperName(name));
  if (it == by_name.end()) return {};
  return Extract(gpu, it->second, lists);
}

}  // namespace vitalprobe::metrics
