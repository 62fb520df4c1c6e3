/*
 * Turns both a failed device query and a device count of zero into a message and a distinct exit
 * status, so callers need no runtime types.
 */
#include "tallyscan/devices.h"

#include "tallyscan/exit_status.h"
#include "zel/vela_runtime.h"

namespace tallyscan {

std::optional<int> CheckDevices(std::ostream& err) {
  int count = 0;
  if (const velaStatus status = velaGetDeviceCount(&count); status != 0) {
    err << velaGetErrorString(status) << '\n';
    return kExitRuntimeError;
  }
  if (count == 0) {
    err << "No GPU devices found. Exiting.\n";
    return kExitFailure;
  }
  return std::nullopt;
}

}  // namespace tallyscan
