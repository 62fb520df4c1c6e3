// gzip compression of a finished backup.
#pragma once

#include <string>

namespace vitalprobe::log {

// Writes src compressed to src + ".gz", created exclusively, and removes src.
// On failure src stays as it is and no partial .gz is left.
bool CompressFile(const std::string& src);

}  // namespace vitalprobe::log
