/*
 * Computes the readings of a simulated host from a GPU's index and a tick, so no reading is stored
 * between calls. Healthy values start from the scenario's GPU and have a ramp added; the unhealthy
 * GPU has its power and temperature replaced and its error counters set. RAS records do not depend
 * on the tick: they are built once at construction, then copied and filtered for a call. The
 * Prometheus page is rendered from the same GPU messages that the JSON form uses. No member
 * changes after construction.
 */
#include "exporter/host_metrics.h"

#include <cstdio>

#include "sim/scenario.h"

namespace sim {

namespace {

// A value that moves with time: `base` plus a ramp of up to `swing`.
uint64_t Moving(uint64_t base, uint64_t swing, int gpu, int64_t tick) {
  // A sawtooth that climbs 7 a tick and wraps, with GPUs 3 apart. For base 0, swing 60 and GPU 2,
  // tick 7 gives 49 + 6 = 55 and tick 8 gives 62 % 61 = 1. The modulus is swing + 1 so that the
  // full swing can be reached.
  return base + static_cast<uint64_t>((tick * 7 + gpu * 3) % static_cast<int64_t>(swing + 1));
}

// Above the default 750 W cap and the usual 95 C alarm.
constexpr uint64_t kUnhealthyPower = 790;
constexpr float kUnhealthyJunction = 104.0f;

zelgpu::CPEREntry FatalRecord(int gpu) {
  zelgpu::CPEREntry c;
  c.set_recordid(std::to_string(gpu) + ":9");
  c.set_severity(zelgpu::CPER_SEVERITY_FATAL);
  c.set_revision(256);
  c.set_timestamp("2024/06/12 10:41:05");
  c.set_creatorid("zel");
  c.set_notificationtype(zelgpu::CPER_NOTIFICATION_TYPE_MCE);
  c.add_zfid(0x2a000020ull);
  return c;
}

// The in-band RAS records of a healthy host: the scenario's without the fatal
// ones; the unhealthy GPU adds a fatal record.
zelgpu::GPUCPERGetResponse AllRasRecords(int gpus, std::optional<int> unhealthy) {
  const zelgpu::GPUCPERGetResponse scenario = HostCPER(gpus);
  zelgpu::GPUCPERGetResponse out;
  for (int i = 0; i < gpus; ++i) {
    // Added even for a GPU without records, so that an entry's position is its GPU's index.
    zelgpu::GPUCPEREntry* entry = out.add_cper();
    entry->set_gpu(GPUId(i));
    for (const zelgpu::CPEREntry& c : scenario.cper(i).cperentry()) {
      if (c.severity() != zelgpu::CPER_SEVERITY_FATAL) *entry->add_cperentry() = c;
    }
    // An empty optional equals no index, so a healthy host gets no fatal record.
    if (unhealthy == i) *entry->add_cperentry() = FatalRecord(i);
  }
  return out;
}

// A Prometheus label value: backslash, quotation mark and line end escaped.
std::string LabelValue(const std::string& text) {
  std::string out;
  for (char c : text) {
    // Only the backslash is added here; the character itself follows below. A line end becomes a
    // backslash and an n, since a raw one would split the sample line.
    if (c == '\\' || c == '"') out += '\\';
    out += c == '\n' ? std::string("\\n") : std::string(1, c);
  }
  return out;
}

}  // namespace

// The host name is escaped once here, so PrometheusText can paste it between quotation marks as it
// is.
HostMetrics::HostMetrics(int gpus, std::optional<int> unhealthy, std::string hostname)
    : gpus_(gpus),
      unhealthy_(unhealthy),
      hostname_(LabelValue(hostname)),
      ras_records_(AllRasRecords(gpus, unhealthy)) {}

zelgpu::GPUGetResponse HostMetrics::GPUs(int64_t tick) const {
  zelgpu::GPUGetResponse out;
  for (int i = 0; i < gpus_; ++i) {
    zelgpu::GPU* gpu = out.add_response();
    *gpu = MakeGPU(i);
    zelgpu::GPUStats* st = gpu->mutable_stats();
    const bool sick = unhealthy_ == i;
    // The healthy branch reads the scenario's power as its base before overwriting it, so the GPU
    // must have been filled in first. The unhealthy range is 790 to 810 W.
    st->set_packagepower(sick ? Moving(kUnhealthyPower, 20, i, tick)
                              : Moving(st->packagepower(), 60, i, tick));
    st->set_powerusage(st->packagepower() - 1);
    // The ramp counts tenths of a degree: 55 adds 5.5 C, and the most is 8 C. The unhealthy GPU
    // stays at a fixed temperature.
    st->mutable_temperature()->set_junctiontemperature(
        sick ? kUnhealthyJunction
             : st->temperature().junctiontemperature() +
                   static_cast<float>(Moving(0, 80, i, tick)) / 10.0f);
    st->mutable_usage()->set_gfxactivity(Moving(0, 100, i, tick));
    if (sick) {
      st->set_totaluncorrectableerrors(3);
      st->set_umcuncorrectableerrors(3);
    }
  }
  return out;
}

bool HostMetrics::RasRecords(const std::string* severity, zelgpu::GPUCPERGetResponse* out) const {
  zelgpu::CPERSeverity wanted = zelgpu::CPER_SEVERITY_NONE;
  // Text that names no severity leaves `out` untouched. A null `severity` keeps
  // CPER_SEVERITY_NONE, which selects all records.
  if (severity && !zelgpu::CPERSeverity_Parse(*severity, &wanted)) return false;
  *out = ras_records_;
  if (wanted == zelgpu::CPER_SEVERITY_NONE) return true;
  for (zelgpu::GPUCPEREntry& entry : *out->mutable_cper()) {
    auto* list = entry.mutable_cperentry();
    // Backwards, because a deletion shifts the later records down: those have been looked at
    // already, and no record is skipped. A GPU whose records all go keeps its empty entry.
    for (int k = list->size() - 1; k >= 0; --k) {
      if (list->Get(k).severity() != wanted) list->DeleteSubrange(k, 1);
    }
  }
  return true;
}

std::string HostMetrics::PrometheusText(int64_t tick) const {
  // One snapshot for the whole page, so all families show the same tick.
  const zelgpu::GPUGetResponse gpus = GPUs(tick);
  struct Family {
    const char* name;
    const char* help;
    double (*value)(const zelgpu::GPUStats&);
  };
  static const Family kFamilies[] = {
      {"gpu_package_power", "GPU package power in watts",
       [](const zelgpu::GPUStats& s) { return static_cast<double>(s.packagepower()); }},
      {"gpu_junction_temperature", "GPU junction temperature in degrees Celsius",
       [](const zelgpu::GPUStats& s) {
         return static_cast<double>(s.temperature().junctiontemperature());
       }},
      {"gpu_gfx_activity", "GPU graphics activity in percent",
       [](const zelgpu::GPUStats& s) { return static_cast<double>(s.usage().gfxactivity()); }},
      {"gpu_ecc_uncorrect_total", "GPU uncorrectable ECC errors",
       [](const zelgpu::GPUStats& s) { return static_cast<double>(s.totaluncorrectableerrors()); }},
  };
  std::string out;
  char value[32];  // %g of a double: at most 13 characters
  // Families outside, GPUs inside: the text format wants all samples of a metric in one group
  // under its HELP and TYPE lines.
  for (const Family& f : kFamilies) {
    out += std::string("# HELP ") + f.name + " " + f.help + "\n# TYPE " + f.name + " gauge\n";
    for (int i = 0; i < gpus.response_size(); ++i) {
      std::snprintf(value, sizeof value, "%g", f.value(gpus.response(i).stats()));
      out += std::string(f.name) + "{gpu_id=\"" + std::to_string(i) + "\",hostname=\"" +
             hostname_ + "\"} " + value + "\n";
    }
  }
  return out;
}

}  // namespace sim
