// Stand-in for the Vela GPU runtime. Knobs:
//   ZEL_STANDIN_DEVICE_COUNT  devices reported on success (default 1)
//   ZEL_STANDIN_VELA_STATUS   status of velaGetDeviceCount (default 0)
#include "zel/vela_runtime.h"

#include <climits>
#include <string>

#include "knobs.h"

extern "C" {

velaStatus velaGetDeviceCount(int* count) {
  standin::Record("velaGetDeviceCount");
  // The full int range is accepted, so a test can also choose a status that velaGetErrorString
  // does not list, such as 99.
  const auto status =
      static_cast<velaStatus>(standin::IntKnob("ZEL_STANDIN_VELA_STATUS", 0, INT_MIN, INT_MAX));
  // On failure *count stays untouched and the device count knob is not read, so a bad value there
  // goes unnoticed.
  if (status != 0) return status;
  *count = static_cast<int>(standin::IntKnob("ZEL_STANDIN_DEVICE_COUNT", 1, 0, INT_MAX));
  return 0;
}

const char* velaGetErrorString(velaStatus status) {
  // Recorded before the switch, so calls with unlisted codes leave a line too.
  standin::Record("velaGetErrorString status=" + std::to_string(status));
  switch (status) {
    case 0: return "vela: no error";
    case 1: return "vela: invalid argument";
    case 2: return "vela: out of device memory";
    case 3: return "vela: runtime not initialized";
    case 4: return "vela: driver is older than the runtime";
    case 5: return "vela: no usable GPU device";
    default: return "vela: unrecognized status code";
  }
}

}  // extern "C"
