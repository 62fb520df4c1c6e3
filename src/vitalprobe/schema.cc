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

bool CheckFile(const pb::DescriptorPool& pool, const SchemaFile& want, std::string* error) {
  const pb::FileDescriptor* file = pool.FindFileByName(std::string(want.path));
  if (file == nullptr) {
    *error = "schema file " + Quote(want.path) + " is not registered";
    return false;
  }
  std::vector<std::string_view> imports;
  for (int i = 0; i < file->dependency_count(); ++i) imports.push_back(file->dependency(i)->name());
  if (file->package() != want.package || imports != want.imports) {
    *error = "schema file " + Quote(want.path) + " is not the exporter's version: package " +
             Quote(file->package()) + ", imports " + ImportList(imports);
    return false;
  }
  return true;
}

bool CheckEnum(const pb::DescriptorPool& pool, const RequiredEnum& want, std::string* error) {
  const pb::EnumDescriptor* e = pool.FindEnumTypeByName(std::string(want.full_name));
  if (e == nullptr) {
    *error = "enumeration " + std::string(want.full_name) + " is not registered";
    return false;
  }
  for (auto [first, last] : want.ranges) {
    for (int n = first; n <= last; ++n) {
      if (e->FindValueByNumber(n) == nullptr) {
        *error =
            "enumeration " + std::string(want.full_name) + " has no value " + std::to_string(n);
        return false;
      }
    }
  }
  return true;
}

}  // namespace

bool CheckSchemas(const pb::DescriptorPool& pool, std::string* error) {
  // A file that does not build is reported here, in one line; the runtime's
  // own log lines about it stay off standard error.
  pb::LogSilencer quiet;
  for (const SchemaFile& file : Files()) {
    if (!CheckFile(pool, file, error)) return false;
  }
  for (const RequiredEnum& e : RequiredEnums()) {
    if (!CheckEnum(pool, e, error)) return false;
  }
  return true;
}

bool CheckSchemas(std::string* error) {
  return CheckSchemas(*pb::DescriptorPool::generated_pool(), error);
}

}  // namespace vitalprobe
