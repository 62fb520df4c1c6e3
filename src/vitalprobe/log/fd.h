// The small path operations the log shares (descriptors and whole writes
// are in sys/file.h).
#pragma once

#include <string>
#include <string_view>

namespace vitalprobe::log {

// path joined with name by one "/", as a folder and a file in it.
std::string JoinPath(std::string_view folder, std::string_view name);

// The folder part of a path ("." when it has none).
std::string DirName(std::string_view path);

// Creates the folder and every missing parent with mode 0755 (less the
// file-creation mask). True when it exists afterwards.
bool MakeFolders(const std::string& folder);

}  // namespace vitalprobe::log
