#include "vitalprobe/discovery/address.h"

#include <regex>

namespace vitalprobe::discovery {

namespace {

// Compiled once, on first use.
const std::regex& Pattern() {
  // [0-9] rather than \d: ASCII digits only, whatever the locale.
  static const std::regex pattern(R"(^([0-9]{1,3}\.){3}[0-9]{1,3}:[0-9]{1,5}$)");
  return pattern;
}

}  // namespace

void CompileAddressPattern() { Pattern(); }

bool IsValidAddress(std::string_view address) {
  return std::regex_match(address.begin(), address.end(), Pattern());
}

std::string AddressEndpointURL(std::string_view address, std::string_view path) {
  std::string url = "http://";
  url.append(address).append(path);
  return url;
}

}  // namespace vitalprobe::discovery
