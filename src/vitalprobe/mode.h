// Host-service mode: the exporter runs as a system service on this host when
// one of its unit files exists. Not cached: a unit file created or removed
// during a run changes the answer of the next test.
#pragma once

#include <string_view>
#include <vector>

#include "sys/env.h"

namespace vitalprobe {

// The exporter's unit files, in the order they are tested.
const std::vector<std::string_view>& ExporterUnitFiles();

// True when any of the unit files exists (a status query on the path
// succeeds), stopping at the first one found.
bool IsDebianInstall(const sys::Env& host);

}  // namespace vitalprobe
