// One set of test certificates per test binary, made on first use.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "fakes/exporter/pki.h"

namespace vpnet_test {

const fake::Pki& SharedPki();

// A folder holding copies of the given files under the given names, such as
// "ca.crt" or "tls.crt" and "tls.key"; the folder lives until the process ends.
std::string FolderWith(const std::vector<std::pair<std::string, std::string>>& name_and_source);

}  // namespace vpnet_test
