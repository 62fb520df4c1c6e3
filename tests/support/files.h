// Whole-file reads and writes for tests.
#pragma once

#include <string>

namespace support {

// The file's bytes; empty when it cannot be read.
std::string ReadFile(const std::string& path);
// Replaces the file's bytes with `content`.
void WriteFile(const std::string& path, const std::string& content);

}  // namespace support
