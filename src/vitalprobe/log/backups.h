// Backups of the rotated log: their names, the move of the current file to
// a backup, and the tidying (count and age limits, compression).
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace vitalprobe::log {

using TimePoint = std::chrono::system_clock::time_point;

struct BackupPolicy {
  int max_backups = 3;                            // 0: no limit
  std::chrono::hours max_age{7 * 24};             // 0: no limit
};

// Names of the backups of one log file: the file name with the local time
// between its stem and extension, vitalprobe-2025-03-04T10-11-12.345.log,
// followed by ".gz" once compressed.
class BackupNames {
 public:
  explicit BackupNames(std::string_view log_path);

  std::string PathAt(TimePoint when) const;
  // The time in a backup's file name (compressed or not), or nothing when the
  // name is not one of this log's backups.
  std::optional<TimePoint> TimeOf(std::string_view file_name) const;
  const std::string& folder() const { return folder_; }

 private:
  std::string folder_;
  std::string stem_;  // "vitalprobe"
  std::string ext_;   // ".log"
};

// Renames the log at path to the backup name of `when`, never replacing an
// existing file: a name that is taken, compressed or not, moves on by one
// millisecond. The backup's path, or an empty text when the move failed.
std::string MoveToBackup(const std::string& path, const BackupNames& names, TimePoint when);

// Deletes the backups beyond the newest max_backups and those older than
// max_age by the time in their names, then compresses the rest.
void TidyBackups(const BackupNames& names, const BackupPolicy& policy, TimePoint now);

}  // namespace vitalprobe::log
