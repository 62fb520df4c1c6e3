// Host-service mode: the exporter on this host, at the ServerPort of its
// configuration file "/etc/metrics/config.json".
#pragma once

#include <string>
#include <string_view>

#include "sys/env.h"
#include "vitalprobe/result.h"

namespace vitalprobe::discovery {

// "http://localhost:<ServerPort>". A ServerPort whose text would change the
// URL (@ / ? #, blanks, control characters) counts as not found.
Result<std::string> GetEndpointURLLocalhost(const sys::Env& host);
Result<std::string> GetMetricsEndpointURLLocalhost(const sys::Env& host);
Result<std::string> GetInbandRASErrorsEndpointURLLocalhost(const sys::Env& host);

// The default text form of a JSON value: a number in its shortest decimal
// form (exponent form below 1e-4 and from 1e6 on: 1e+06), a string as its text,
// true/false, null as "<nil>", arrays as [a b], objects as map[k:v].
std::string JsonValueText(std::string_view json_value);

}  // namespace vitalprobe::discovery
