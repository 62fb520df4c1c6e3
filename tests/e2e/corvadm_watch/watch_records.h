// The watches that the GPU watch tests serve.
#pragma once

#include "gpu_watch.pb.h"

namespace corvadm_watch {

inline constexpr char kWatchA[] = "3f2e0000-0000-4000-8000-00000000000a";
inline constexpr char kWatchB[] = "3f2e0000-0000-4000-8000-00000000000b";
inline constexpr char kGPU1[] = "6a1c0000-0000-4000-8000-000000000001";
inline constexpr char kGPU2[] = "6a1c0000-0000-4000-8000-000000000002";

// A watch of two GPUs and seven attributes whose first GPU carries every
// value form (integer, float in plain and exponent form, text, indexed
// entries with and without a sub-type or a value, an unnamed attribute, an
// attribute without a value) and whose second GPU has no values.
zelgpu::GPUWatch ValuesWatch();

// A watch without configuration and status, whose statistics are empty.
zelgpu::GPUWatch BareWatch();

// ValuesWatch and BareWatch, with unknown fields kept in some records.
zelgpu::GPUWatchGetResponse TwoWatches();

// A watch whose floats are not numbers or infinite.
zelgpu::GPUWatch NonFiniteWatch();

}  // namespace corvadm_watch
