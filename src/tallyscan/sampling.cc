/*
 * Calls the sampler for one run or for a stream and reduces the outcome to an exit status; only a
 * result of 0 gives kExitOk.
 */
#include "tallyscan/sampling.h"

#include <cstdint>
#include <exception>

#include "tallyscan/exit_status.h"
#include "zel/crx/counter_sampler.h"

namespace tallyscan {
namespace {

int32_t CallLibrary(Settings& s) {
  using zel::crx::CounterSampler;
  if (s.stream)
    return CounterSampler::runStream(s.metrics, s.duration_us, s.ptl_delay_ms, s.interval_ms);
  return CounterSampler::runSample(s.metrics, s.duration_us, s.ptl_delay_ms);
}

}  // namespace

int Sample(Settings& settings, std::ostream& err) {
  try {
    const int32_t result = CallLibrary(settings);
    if (result == 0) return kExitOk;
    err << "run sample err: " << result << '\n';
  } catch (const std::exception& e) {
    err << "Exception caught: " << e.what() << '\n';
  } catch (...) {
    err << "Unknown exception caught\n";
  }
  // Reached after a nonzero result and after both handlers, so no exception leaves through them
  // and each failure shares one status.
  return kExitFailure;
}

}  // namespace tallyscan
