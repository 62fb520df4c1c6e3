/*
 * Turns watch records into output for the terminal, as text blocks, JSON or YAML. The text
 * printers each write one section of a watch and share the attribute labels; the statistics
 * printer first flattens a GPU's values into rows so that it can size its columns. In JSON, the
 * spec goes through a converted copy with readable ids, while status and statistics are converted
 * generically from the records. The functions keep no state and write straight to the given
 * stream.
 */
#include "corvadm/cmd/gpu_watch_print.h"

#include <algorithm>
#include <ostream>

#include "corvadm/cmd/output.h"
#include "corvadm/utils/format.h"
#include "corvadm/utils/ids.h"
#include "sys/replace.h"
#include "wire/json_writer.h"

namespace corvadm::cmd {
namespace {

using utils::IdToStr;
using utils::PadRight;

constexpr std::string_view kRule =
    "------------------------------------------------------------";

// "%v %s": a reading and the unit text of its value.
std::string Reading(std::string number, const std::string& units) { return number + " " + units; }

// The JSON text of a section of a watch object: two blanks before every line
// after the first, one blank per level; null for an absent record.
std::string SectionJson(const wire::Json& value) { return wire::IndentedJson(value, "  ", " "); }

// Taking a pointer lets the caller pass null for an absent record, which a reference to the empty
// default record could not express.
std::string SectionJson(const google::protobuf::Message* record) {
  return record != nullptr ? SectionJson(wire::ToJsonValue(*record)) : "null";
}

}  // namespace

// These labels come from the enumeration names and can differ from the words accepted by --attr:
// the value requested as memory-clock is shown as mem-clock.
std::string gpuWatchAttrLabel(int id) {
  std::string word = utils::EnumWord(zelgpu::GPUWatchAttrId_descriptor(), id, "GPU_WATCH_ATTR_ID_",
                                     utils::EnumCase::kLower);
  return sys::ReplaceAll(word, "_", "-");
}

void printGPUWatchSpec(std::ostream& out, const zelgpu::GPUWatch& watch, bool standalone) {
  const zelgpu::GPUWatchSpec& spec = watch.spec();  // the empty spec when absent
  out << "\n" << utils::LabelLine("GPU watch id", 23, IdToStr(spec.id()));
  for (int i = 0; i < spec.gpu_size(); ++i) {
    if (i == 0) {
      out << utils::LabelLine("GPUs", 23, IdToStr(spec.gpu(i)));
    } else {
      // Further GPUs line up under the first: 23 columns of label plus the three characters of " :
      // " make 26.
      out << PadRight("", 26) << IdToStr(spec.gpu(i)) << "\n";
    }
  }
  // Three labels go on a line. The break is written before a label, not after, so five attributes
  // give a line of three and a line of two, with no comma at the end of the first. The line break
  // after the loop closes the last line.
  for (int i = 0; i < spec.attribute_size(); ++i) {
    std::string label = gpuWatchAttrLabel(spec.attribute(i));
    if (i == 0) {
      out << PadRight("Attributes", 23) << " : " << label;
    } else if (i % 3 != 0) {
      out << ", " << label;
    } else {
      out << "\n" << PadRight("", 26) << label;
    }
  }
  out << "\n";
  if (standalone) out << "\n" << kRule << "\n";
}

void printGPUWatchStatus(std::ostream& out, const zelgpu::GPUWatch& watch, bool standalone) {
  // The label is exactly 21 characters long, which sets the width for the id line too. An absent
  // status reads as the empty record and so shows 0 subscribers.
  std::string subscribers = PadRight("Number of subscribers", 21) + " : " +
                            std::to_string(watch.status().numsubscribers()) + "\n";
  if (standalone) {
    out << "\n"
        << utils::LabelLine("GPU watch id", 21, IdToStr(watch.spec().id())) << subscribers << "\n"
        << kRule << "\n";
  } else {
    out << "\nStatus :\n\n"
        << "  " << subscribers;
  }
}

std::vector<gpuWatchRow> gpuWatchAttrRows(
    const google::protobuf::RepeatedPtrField<zelgpu::GPUWatchAttr>& attrs) {
  using Val = zelgpu::GPUWatchAttrVal;
  using Indexed = zelgpu::GPUWatchAttrIndexedVal;
  std::vector<gpuWatchRow> rows;
  for (const zelgpu::GPUWatchAttr& attr : attrs) {
    std::string label = gpuWatchAttrLabel(attr.id());
    const Val& value = attr.value();
    const std::string& units = value.units();
    // Inside this switch, continue moves on to the next attribute, while break only leaves the
    // switch and reaches the indexed entries below. Indexed entries are therefore looked at only
    // when no scalar is set, and an attribute with neither yields no row.
    switch (value.watch_attr_val_case()) {
      case Val::kLongVal:
        rows.push_back({label, Reading(std::to_string(value.longval()), units)});
        continue;
      case Val::kFloatVal:
        rows.push_back({label, Reading(utils::FloatText(value.floatval()), units)});
        continue;
      case Val::kStringVal:
        // Texts are shown as they are, without the unit.
        rows.push_back({label, value.stringval()});
        continue;
      case Val::WATCH_ATTR_VAL_NOT_SET:
        break;
    }
    for (const Indexed& entry : value.indexedval()) {
      // An entry with index 2 and subtype "x" under the label gpu-util becomes "gpu-util[2](x)".
      // An entry without a value keeps its row, with an empty text.
      std::string entry_label = label + "[" + std::to_string(entry.index()) + "]";
      if (!entry.subtype().empty()) entry_label += "(" + entry.subtype() + ")";
      std::string text;
      if (entry.indexed_attr_val_case() == Indexed::kLongVal) {
        text = Reading(std::to_string(entry.longval()), units);
      } else if (entry.indexed_attr_val_case() == Indexed::kFloatVal) {
        text = Reading(utils::FloatText(entry.floatval()), units);
      }
      rows.push_back({std::move(entry_label), std::move(text)});
    }
  }
  return rows;
}

void printGPUWatchStats(std::ostream& out, const zelgpu::GPUWatch& watch, bool standalone) {
  if (standalone) {
    out << "\nGPU watch id : " << IdToStr(watch.spec().id()) << "\n";
  } else {
    out << "\nStatistics :\n";
  }
  for (const zelgpu::GPUWatchAttrs& gpu : watch.stats().gpuwatchattr()) {
    out << "\n  GPU : " << IdToStr(gpu.gpu()) << "\n";
    std::vector<gpuWatchRow> rows = gpuWatchAttrRows(gpu.attr());
    // A GPU without values keeps its heading but gets no empty table.
    if (rows.empty()) continue;
    // Nine is the length of the heading "Attribute", the least the column can be. Longer labels
    // widen it, and the rule follows: width 9 gives 23 dashes, width 20 gives 34.
    size_t width = 9;
    for (const gpuWatchRow& row : rows) width = std::max(width, row.label.size());
    const std::string rule(width + 14, '-');
    out << "  " << rule << "\n"
        << "  " << PadRight("Attribute", width) << "  Value\n"
        << "  " << rule << "\n";
    for (const gpuWatchRow& row : rows) {
      out << "  " << PadRight(row.label, width) << "  " << row.value << "\n";
    }
  }
  // Written in both forms, since statistics come last in the combined listing.
  out << "\n" << kRule << "\n";
}

wire::Json NewGPUWatchSpec(const zelgpu::GPUWatch& watch) {
  const zelgpu::GPUWatchSpec& spec = watch.spec();
  wire::Json shadow = wire::Json::Object();
  shadow.Set("Id", wire::Json::String(IdToStr(spec.id())));
  shadow.Set("GPU", ArrayOrNull(spec.gpu(), [](const std::string& id) {
               return wire::Json::String(IdToStr(id));
             }));
  shadow.Set("Attribute", ArrayOrNull(spec.attribute(), [](int attribute) {
               return wire::Json::Int(attribute);
             }));
  return shadow;
}

void printGPUWatchJson(std::ostream& out, const zelgpu::GPUWatch& watch) {
  std::string spec = SectionJson(NewGPUWatchSpec(watch));
  // The text cut off is four characters: a line break, two blanks and the brace. NewGPUWatchSpec
  // sets its three keys unconditionally, so the object is not empty and has such a closing line.
  spec.resize(spec.size() - 4);  // "\n  }": the object is closed below
  out << " {\n"
      << "  \"Spec\": " << spec << "  },\n"
      << "  \"Status\": " << SectionJson(watch.has_status() ? &watch.status() : nullptr) << ",\n"
      << "  \"Stats\": " << SectionJson(watch.has_stats() ? &watch.stats() : nullptr) << "\n"
      << " }";
}

void printGPUWatchJsonList(std::ostream& out,
                           const google::protobuf::RepeatedPtrField<zelgpu::GPUWatch>& watches) {
  if (watches.empty()) {
    out << "[]\n";
    return;
  }
  out << "[\n";
  for (int i = 0; i < watches.size(); ++i) {
    // The separator and the break below together leave a blank line between two watches; the first
    // is also preceded by one.
    if (i > 0) out << ",\n";
    out << "\n";
    printGPUWatchJson(out, watches[i]);
  }
  out << "\n]\n";
}

void printGPUWatchYaml(std::ostream& out,
                       const google::protobuf::RepeatedPtrField<zelgpu::GPUWatch>& watches) {
  PrintYamlList(out, watches);
  out << "---\n";
}

}  // namespace corvadm::cmd
