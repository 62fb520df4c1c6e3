// The counter sampling library (libtallyfeed): samples GPU performance
// counters and writes the results to standard output.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zel::crx {

class CounterSampler {
 public:
  // Samples the named counters once. Returns 0 on success. May throw.
  // The library may change `metrics`.
  static int32_t runSample(std::vector<std::string>& metrics, uint64_t duration_us,
                           uint32_t ptl_delay_ms);

  // Samples and writes one JSON object a line every `interval_ms` until the
  // stream ends; stopping on SIGTERM or SIGINT is the library's business.
  // Returns 0 on success. May throw. The library may change `metrics`.
  static int32_t runStream(std::vector<std::string>& metrics, uint64_t duration_us,
                           uint32_t ptl_delay_ms, uint64_t interval_ms);
};

}  // namespace zel::crx
