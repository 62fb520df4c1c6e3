// Time stamps as RFC 3339 text, the form of the endpoint cache.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace vitalprobe::discovery {

// In UTC ("Z") with up to nine fraction digits, trailing zeros dropped.
std::string FormatRFC3339Nano(std::chrono::system_clock::time_point when);

// Date, "T", time, optional fraction, then "Z" or a +hh:mm / -hh:mm offset;
// nothing when the text is not such a valid moment.
std::optional<std::chrono::system_clock::time_point> ParseRFC3339(std::string_view text);

}  // namespace vitalprobe::discovery
