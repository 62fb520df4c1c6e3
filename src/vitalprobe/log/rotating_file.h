// The log file with its rotation: a write that would grow the file past its
// largest size first moves it to a compressed backup and starts a new file.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "sys/env.h"
#include "sys/file.h"
#include "vitalprobe/log/backups.h"
#include "vitalprobe/log/fd.h"

namespace vitalprobe::log {

class RotatingFile {
 public:
  // fd is the file open for appending at path.
  RotatingFile(std::string path, sys::UniqueFd fd, std::uint64_t max_bytes, BackupPolicy policy,
               const sys::Env& env);

  // Appends one record in a single write. A record larger than the largest
  // size is refused. False when nothing was written.
  bool Write(std::string_view record);
  // Whether a record of `size` bytes is not refused for its size.
  bool Takes(std::uint64_t size) const { return size <= max_bytes_; }

  const std::string& path() const { return path_; }

 private:
  // Another run may have rotated or removed the file: follow the path to
  // the current file so nothing is written into a backup.
  void FollowPath();
  bool Rotate();

  std::string path_;
  sys::UniqueFd fd_;
  std::uint64_t max_bytes_;
  BackupPolicy policy_;
  BackupNames names_;
  const sys::Env& env_;
};

}  // namespace vitalprobe::log
