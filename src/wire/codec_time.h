// The point in time on the wire: a nested timestamp record whose range is
// checked both ways.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "wire/varint.h"

namespace wire::internal {

// 0001-01-01T00:00:00Z and 10000-01-01T00:00:00Z in seconds since the epoch.
constexpr int64_t kMinTimeSeconds = -62135596800;
constexpr int64_t kEndTimeSeconds = 253402300800;

// False, with the text in *error, when the pair is no valid point in time.
bool CheckTime(int64_t seconds, int32_t nanos, std::string* error);

// Length of the nested record: seconds (field 1) and nanos (field 2), each
// left out when 0.
size_t TimeBodyLen(int64_t seconds, int32_t nanos);

void WriteTimeBody(BackWriter* w, int64_t seconds, int32_t nanos);

}  // namespace wire::internal
