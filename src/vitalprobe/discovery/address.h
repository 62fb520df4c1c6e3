// The --address rule: four groups of one to three ASCII digits separated by
// dots, a colon and one to five ASCII digits, over the whole value.
#pragma once

#include <string>
#include <string_view>

namespace vitalprobe::discovery {

// Compiles the pattern at start-up; the first IsValidAddress does so too.
void CompileAddressPattern();

bool IsValidAddress(std::string_view address);

// "http://" + address + path; the scheme is always http.
std::string AddressEndpointURL(std::string_view address, std::string_view path);

}  // namespace vitalprobe::discovery
