/*
 * Tests the exporter's unit files one by one on each call; only the constant list of paths is
 * kept.
 */
#include "vitalprobe/mode.h"

#include <sys/stat.h>

#include <string>

#include "sys/env.h"

namespace vitalprobe {

const std::vector<std::string_view>& ExporterUnitFiles() {
  static const std::vector<std::string_view> files = {
      "/usr/lib/systemd/system/zel-metrics-exporter.service",
      "/usr/lib/systemd/system/zel-metrics-exporter-sriov.service",
      "/usr/lib/systemd/system/zel-nic-metrics-exporter.service",
  };
  return files;
}

bool IsDebianInstall() {
  const sys::Env& env = sys::Env::Default();
  for (std::string_view unit : ExporterUnitFiles()) {
    struct stat info;
    // Any stat failure counts as absent, including a denied directory or a dangling link, not just
    // a missing file.
    if (::stat(env.Path(unit).c_str(), &info) == 0) return true;
  }
  return false;
}

}  // namespace vitalprobe
