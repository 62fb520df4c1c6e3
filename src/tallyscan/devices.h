// The check for GPU devices that comes before anything else.
#pragma once

#include <optional>
#include <ostream>

namespace tallyscan {

// Asks the GPU runtime for the number of devices. Nothing when there is at
// least one; otherwise writes the reason to `err` and gives the exit status.
std::optional<int> CheckDevices(std::ostream& err);

}  // namespace tallyscan
