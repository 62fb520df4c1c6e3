// Stand-in for the Vela GPU runtime. Knobs:
//   ZEL_STANDIN_DEVICE_COUNT  devices reported on success (default 1)
//   ZEL_STANDIN_VELA_STATUS   status of velaGetDeviceCount (default 0)
//   ZEL_STANDIN_QUIET         1: leave out the line that says the counters
//                             are simulated (default 0)
#include "zel/vela_runtime.h"

#include <climits>
#include <cstdio>
#include <mutex>
#include <string>

#include "knobs.h"

namespace {

// The device query starts every run of a program on the stand-ins, so this
// line, written on its first call, keeps their made-up values from passing
// for measurements.
void SayCountersAreSimulated() {
  static std::once_flag said;
  std::call_once(said, [] {
    if (standin::IntKnob("ZEL_STANDIN_QUIET", 0, 0, 1) == 0) {
      std::fputs("platform stand-in: counter values are simulated, no GPU is read "
                 "(only a build with -DZEL_VENDOR_SDK=ON measures)\n",
                 stderr);
    }
  });
}

}  // namespace

extern "C" {

velaStatus velaGetDeviceCount(int* count) {
  SayCountersAreSimulated();
  standin::Record("velaGetDeviceCount");
  const auto status =
      static_cast<velaStatus>(standin::IntKnob("ZEL_STANDIN_VELA_STATUS", 0, INT_MIN, INT_MAX));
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
