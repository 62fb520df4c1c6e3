#include "vitalprobe/schema.h"

#include <google/protobuf/descriptor.h>
#include <google/protobuf/stubs/logging.h>

#include <string_view>
#include <utility>
#include <vector>

namespace vitalprobe {
namespace {

namespace pb = google::protobuf;

struct SchemaFile {
  std::string_view path;
  std::string_view package;
  std::vector<std::string_view> imports;
};

// In registration order, each file after the files it imports; looking a
// file up builds its imports first. The well-known files belong to the
// protobuf runtime.
const std::vector<SchemaFile>& Files() {
  static const std::vector<SchemaFile> files = {
      {"exporterconfig.proto", "exportermetrics", {}},
      {"types.proto", "types", {}},
      {"events.proto",
       "zelgpu",
       {"google/protobuf/timestamp.proto", "google/protobuf/descriptor.proto", "types.proto"}},
      {"gpu.proto", "zelgpu", {"types.proto"}},
      {"gpu_watch.proto", "zelgpu", {"types.proto"}},
      {"countrix.proto", "zelgpu", {}},
      {"ual.proto", "zelgpu", {"types.proto"}},
      {"gpumetricssvc.proto", "gpumetricssvc", {"google/protobuf/empty.proto"}},
      {"nicmetricssvc.proto", "nicmetricssvc", {"google/protobuf/empty.proto"}},
  };
  return files;
}

struct RequiredEnum {
  std::string_view full_name;
  std::vector<std::pair<int, int>> ranges;  // inclusive number ranges that must be named
};

// Metric names a check accepts, and the label names collected at start-up.
const std::vector<RequiredEnum>& RequiredEnums() {
  static const std::vector<RequiredEnum> enums = {
      {"exportermetrics.GPUMetricField", {{0, 88}, {90, 97}}},
      {"exportermetrics.MetricLabel", {{3, 8}}},
  };
  return enums;
}

std::string Quote(std::string_view s) { return "\"" + std::string(s) + "\""; }

std::string ImportList(const std::vector<std::string_view>& imports) {
  std::string out = "[";
  for (size_t i = 0; i < imports.size(); ++i) out += (i ? ", " : "") + Quote(imports[i]);
  return out + "]";
}

Result<void> CheckFile(const pb::DescriptorPool& pool, const SchemaFile& want) {
  const pb::FileDescriptor* file = pool.FindFileByName(std::string(want.path));
  if (file == nullptr) {
    return Result<void>::Failure("schema file " + Quote(want.path) + " is not registered");
  }
  std::vector<std::string_view> imports;
  for (int i = 0; i < file->dependency_count(); ++i) imports.push_back(file->dependency(i)->name());
  if (file->package() != want.package || imports != want.imports) {
    return Result<void>::Failure("schema file " + Quote(want.path) +
                                 " is not the exporter's version: package " +
                                 Quote(file->package()) + ", imports " + ImportList(imports));
  }
  return {};
}

Result<void> CheckEnum(const pb::DescriptorPool& pool, const RequiredEnum& want) {
  const pb::EnumDescriptor* e = pool.FindEnumTypeByName(std::string(want.full_name));
  if (e == nullptr) {
    return Result<void>::Failure("enumeration " + std::string(want.full_name) +
                                 " is not registered");
  }
  for (auto [first, last] : want.ranges) {
    for (int n = first; n <= last; ++n) {
      if (e->FindValueByNumber(n) == nullptr) {
        return Result<void>::Failure("enumeration " + std::string(want.full_name) +
                                     " has no value " + std::to_string(n));
      }
    }
  }
  return {};
}

}  // namespace

Result<void> CheckSchemas(const pb::DescriptorPool& pool) {
  // A file that does not build is reported here, in one line; the runtime's
  // own log lines about it stay off standard error.
  pb::LogSilencer quiet;
  for (const SchemaFile& file : Files()) {
    if (Result<void> r = CheckFile(pool, file); !r.ok()) return r;
  }
  for (const RequiredEnum& e : RequiredEnums()) {
    if (Result<void> r = CheckEnum(pool, e); !r.ok()) return r;
  }
  return {};
}

Result<void> CheckSchemas() { return CheckSchemas(*pb::DescriptorPool::generated_pool()); }

}  // namespace vitalprobe
