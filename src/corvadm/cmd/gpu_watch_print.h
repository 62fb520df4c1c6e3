// The listings of GPU watches for people, and their JSON and YAML forms.
// standalone true prints a block on its own; false prints it as one of the
// three sections of "show gpu-watch all".
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "gpu_watch.pb.h"
#include "wire/json.h"

namespace corvadm::cmd {

// A watch attribute for people: the enumeration name without
// GPU_WATCH_ATTR_ID_, lowered, "_" turned into "-" (mem-clock); the decimal
// number for a value without a name.
std::string gpuWatchAttrLabel(int id);

void printGPUWatchSpec(std::ostream& out, const zelgpu::GPUWatch& watch, bool standalone);
void printGPUWatchStatus(std::ostream& out, const zelgpu::GPUWatch& watch, bool standalone);
void printGPUWatchStats(std::ostream& out, const zelgpu::GPUWatch& watch, bool standalone);

// One line of a GPU's statistics table.
struct gpuWatchRow {
  std::string label;
  std::string value;
};

// The rows of one GPU's attribute values: one per scalar value, one per
// indexed entry when no scalar is set.
std::vector<gpuWatchRow> gpuWatchAttrRows(
    const google::protobuf::RepeatedPtrField<zelgpu::GPUWatchAttr>& attrs);

// ShadowGPUWatchSpec: Id and GPU as identifier texts, Attribute as numbers;
// an empty list is null.
wire::Json NewGPUWatchSpec(const zelgpu::GPUWatch& watch);

// One watch as a JSON object of Spec, Status and Stats.
void printGPUWatchJson(std::ostream& out, const zelgpu::GPUWatch& watch);

// The JSON array of watches: "[]\n" when there is none.
void printGPUWatchJsonList(std::ostream& out,
                           const google::protobuf::RepeatedPtrField<zelgpu::GPUWatch>& watches);

// The YAML sequence of watches, a blank line and "---".
void printGPUWatchYaml(std::ostream& out,
                       const google::protobuf::RepeatedPtrField<zelgpu::GPUWatch>& watches);

}  // namespace corvadm::cmd
