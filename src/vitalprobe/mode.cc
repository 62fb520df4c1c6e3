/*
 * Tells whether an exporter service is installed by testing a fixed list of unit files afresh on
 * each call.
 */
#include "vitalprobe/mode.h"

#include <string>

#include "sys/env.h"
#include "sys/file.h"

namespace vitalprobe {

const std::vector<std::string_view>& ExporterUnitFiles() {
  static const std::vector<std::string_view> files = {
      "/usr/lib/systemd/system/zel-metrics-exporter.service",
      "/usr/lib/systemd/system/zel-metrics-exporter-sriov.service",
      "/usr/lib/systemd/system/zel-nic-metrics-exporter.service",
  };
  return files;
}

bool IsDebianInstall(const sys::Env& host) {
  for (std::string_view unit : ExporterUnitFiles()) {
    // Each path is mapped through `host` before the test; one existing file is enough.
    if (sys::PathExists(host.Path(unit), sys::Links::kFollow)) return true;
  }
  return false;
}

}  // namespace vitalprobe
