// Exit statuses of tallyscan.
#pragma once

namespace tallyscan {

inline constexpr int kExitOk = 0;            // sampled, or usage shown
inline constexpr int kExitRuntimeError = 1;  // the GPU runtime's device query failed
inline constexpr int kExitFailure = 255;     // every other failure

}  // namespace tallyscan
