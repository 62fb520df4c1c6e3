/*
 * Builds the query text by concatenation, escaping the host name so that a quotation mark in it
 * cannot end the literal early.
 */
#include "vitalprobe/prometheus/promql.h"

#include <cstdio>

namespace vitalprobe::prometheus {

std::string EscapeStringLiteral(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  // Unsigned, so UTF-8 bytes from 0x80 up are copied unchanged; as negative chars they would pass
  // the test for control characters.
  for (unsigned char c : text) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '"': out += "\\\""; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20 || c == 0x7f) {
          // Backslash, x, two digits and the terminator: byte 0x01 becomes \x01.
          char hex[5];
          std::snprintf(hex, sizeof hex, "\\x%02x", c);
          out += hex;
        } else {
          out.push_back(static_cast<char>(c));
        }
    }
  }
  return out;
}

std::string GaugeQuery(std::string_view metric, std::string_view hostname,
                       std::string_view duration) {
  std::string q = "avg_over_time(";
  q.append(metric).append("{hostname=\"").append(EscapeStringLiteral(hostname));
  q.append("\"}[").append(duration).append("])");
  return q;
}

}  // namespace vitalprobe::prometheus
