// Where the log lies: the configured folder, then the fallbacks in the home
// directory and the temporary folder.
#pragma once

#include <optional>
#include <string>

#include "sys/env.h"
#include "sys/file.h"
#include "vitalprobe/log/fd.h"

namespace vitalprobe::log {

struct OpenedFile {
  std::string path;
  sys::UniqueFd fd;
};

// Creates the file's folder with its parents and opens the file for
// appending, creating it with mode 0644. A symbolic link, or anything but a
// regular file, at path counts as not openable. errno tells why on failure.
sys::UniqueFd OpenLogFile(const std::string& path);

// Opens folder/name, where LOGDIR (when not empty) replaces the folder, a
// fixed system path reached through env. When that fails and fallbacks are
// on, tries <home>/.zel/name (when there is a home directory) and then
// <TMPDIR or /tmp>/name. Nothing when no location opens.
std::optional<OpenedFile> OpenLogLocation(const std::string& folder, const std::string& name,
                                          bool fallbacks, const sys::Env& env);

}  // namespace vitalprobe::log
