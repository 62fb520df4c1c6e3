// Expected texts of this folder's fixtures/ and small text helpers.
#pragma once

#include <string>
#include <vector>

namespace corvadm_gpu {

std::string Fixture(const std::string& name);

// The first n lines of text, line breaks included.
std::string FirstLines(const std::string& text, int n);

std::string Join(const std::vector<std::string>& words);

}  // namespace corvadm_gpu
