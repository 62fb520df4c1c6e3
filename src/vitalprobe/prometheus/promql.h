// The PromQL text of the gauge check.
#pragma once

#include <string>
#include <string_view>

namespace vitalprobe::prometheus {

// The text of a double-quoted PromQL string literal, without the quotes:
// backslash, quotation mark and control characters escaped.
std::string EscapeStringLiteral(std::string_view text);

// avg_over_time(<metric>{hostname="<hostname>"}[<duration>]): the metric and
// the duration as given, the host name escaped.
std::string GaugeQuery(std::string_view metric, std::string_view hostname,
                       std::string_view duration);

}  // namespace vitalprobe::prometheus
